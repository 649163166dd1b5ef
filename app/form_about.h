// The texts of the About window and the page its link opens.
#pragma once

#include <string_view>

namespace brindle {

inline constexpr std::string_view kAboutCaption = "About Brindle";
inline constexpr std::string_view kAboutHeader = "Brindle v1.0.0";
inline constexpr std::string_view kAboutLink = "Visit website";
inline constexpr std::string_view kAboutLinkHint = "Link opens your browser to Feedback page";
inline constexpr std::string_view kAboutDone = "Done";
inline constexpr std::string_view kAboutDoneHint = "Close the about window";
// The product's feedback page.
inline constexpr std::string_view kProductWebPage = "https://brindle.example.org/feedback";

}  // namespace brindle

// Comparing and converting values on a typical record, against the libraries underneath.
//
// Comparison: STRING(50) keys bound as borrowed values into record buffers, compared a million
// times case-sensitively and case-insensitively, against ICU's collator called directly on the
// same bytes with the same settings (en_US, symbols non-ignorable, tertiary or secondary
// strength): once through the C++ collator on the texts, once through the C call on
// zero-terminated text, which is what the engine itself does. Conversion: INTEGER, FLOAT and DATE
// to text and back, against std::to_chars / std::from_chars and ICU's date format used directly.
// Prints nanoseconds per operation and the ratio (ours / peer); the goal for comparison is a ratio
// within 1.5.
#include <unicode/coll.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "engine/sql/locale_settings.h"
#include "engine/sql/variant.h"

using namespace vlm;

namespace {

constexpr int kOperations = 1000000;
constexpr int kRepetitions = 20;
constexpr int kKeys = 1024;
constexpr int kSlot = 51;  // STRING(50)

volatile int64_t gSink = 0;

// CPU time of this thread: a shared machine's other processes do not count against either side.
double ThreadNanoseconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// Runs ours and the peer alternately in chunks and keeps the best chunk of each, in
// nanoseconds of thread CPU time per operation, so load from other processes hits both sides
// alike.
std::pair<double, double> MeasurePair(const std::function<int64_t(int)>& ours,
                                      const std::function<int64_t(int)>& peer, int operations) {
  double best[2] = {1e300, 1e300};
  int chunk = operations / kRepetitions;
  for (int r = 0; r < kRepetitions; ++r) {
    for (int side = 0; side < 2; ++side) {
      double start = ThreadNanoseconds();
      gSink = gSink + (side == 0 ? ours : peer)(chunk);
      best[side] = std::min(best[side], (ThreadNanoseconds() - start) / chunk);
    }
  }
  return {best[0], best[1]};
}

void Report(const char* name, double ours, double peer) {
  std::printf("%-44s %9.1f ns  %9.1f ns  %6.2fx\n", name, ours, peer, ours / peer);
}

// Item names of a password book: words, blanks, mixed case, a few symbols, some accents.
std::vector<std::string> MakeKeys(std::mt19937& random) {
  const char* words[] = {"Bank",        "mail",     "Work",   "shop",   "Forum",
                         "cloud",       "Router",   "wifi",   "Steuer", "B\xc3\xbcro",
                         "caf\xc3\xa9", "o'Reilly", "e-mail", "Admin",  "home",
                         "VPN",         "backup",   "Konto",  "Server", "photos"};
  std::vector<std::string> keys;
  std::uniform_int_distribution<int> pick(0, 19), count(2, 6), digit(0, 9999);
  while (keys.size() < kKeys) {
    std::string key;
    for (int n = count(random); n > 0; --n) {
      if (!key.empty()) key += ' ';
      key += words[pick(random)];
    }
    key += ' ' + std::to_string(digit(random));
    if (key.size() > 50) key.resize(50);
    while (!key.empty() && (static_cast<unsigned char>(key.back()) & 0xC0) == 0x80) key.pop_back();
    if (!key.empty() && static_cast<unsigned char>(key.back()) >= 0xC0) key.pop_back();
    keys.push_back(key);
  }
  return keys;
}

std::unique_ptr<icu::Collator> PeerCollator(UColAttributeValue strength) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale("en_US"), status));
  c->setAttribute(UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, status);
  c->setAttribute(UCOL_STRENGTH, strength, status);
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "ICU collator: %s\n", u_errorName(status));
    std::exit(1);
  }
  return c;
}

}  // namespace

int main() {
  VLMSetLocale("en_US");
  std::mt19937 random(7);
  std::vector<std::string> keys = MakeKeys(random);

  // The record buffers the values point into, as a cursor would bind them.
  std::vector<uint8_t> records(static_cast<size_t>(kKeys) * kSlot, 0);
  std::vector<TVLMVariant> values(kKeys);
  for (int i = 0; i < kKeys; ++i) {
    uint8_t* slot = records.data() + static_cast<size_t>(i) * kSlot;
    std::memcpy(slot, keys[i].data(), keys[i].size());
    values[i].SetData(slot, kSlot, TVLMStorageType::String, false);
  }
  std::vector<std::pair<int, int>> pairs(4096);
  std::uniform_int_distribution<int> any(0, kKeys - 1);
  for (auto& p : pairs) p = {any(random), any(random)};

  std::printf("%-44s %12s  %12s  %7s\n", "operation (en_US)", "Vellum", "peer", "ratio");
  for (bool caseInsensitive : {false, true}) {
    auto peer = PeerCollator(caseInsensitive ? UCOL_SECONDARY : UCOL_TERTIARY);
    auto compareValues = [&](int n) {
      int64_t sum = 0;
      for (int i = 0; i < n; ++i) {
        auto [a, b] = pairs[static_cast<size_t>(i) & 4095];
        sum += values[a].Compare(values[b], false, false, caseInsensitive);
      }
      return sum;
    };
    auto slot = [&](int index) {
      return reinterpret_cast<const char*>(records.data() + static_cast<size_t>(index) * kSlot);
    };
    // The direct call as one writes it: the C++ collator on the two texts.
    auto compareDirect = [&](int n) {
      int64_t sum = 0;
      UErrorCode status = U_ZERO_ERROR;
      for (int i = 0; i < n; ++i) {
        auto [a, b] = pairs[static_cast<size_t>(i) & 4095];
        sum += peer->compareUTF8(icu::StringPiece(slot(a)), icu::StringPiece(slot(b)), status);
      }
      return sum;
    };
    // The leanest direct call: zero-terminated text, no length scan.
    UErrorCode openStatus = U_ZERO_ERROR;
    UCollator* raw = ucol_open("en_US", &openStatus);
    ucol_setAttribute(raw, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &openStatus);
    ucol_setAttribute(raw, UCOL_STRENGTH, caseInsensitive ? UCOL_SECONDARY : UCOL_TERTIARY,
                      &openStatus);
    auto compareTerminated = [&](int n) {
      int64_t sum = 0;
      UErrorCode status = U_ZERO_ERROR;
      for (int i = 0; i < n; ++i) {
        auto [a, b] = pairs[static_cast<size_t>(i) & 4095];
        sum += ucol_strcollUTF8(raw, slot(a), -1, slot(b), -1, &status);
      }
      return sum;
    };
    auto [ours, direct] = MeasurePair(compareValues, compareDirect, kOperations);
    auto [ours2, terminated] = MeasurePair(compareValues, compareTerminated, kOperations);
    Report(caseInsensitive ? "compare STRING(50) ci, vs Collator::compareUTF8"
                           : "compare STRING(50) cs, vs Collator::compareUTF8",
           ours, direct);
    Report(caseInsensitive ? "compare STRING(50) ci, vs ucol_strcollUTF8(-1)"
                           : "compare STRING(50) cs, vs ucol_strcollUTF8(-1)",
           ours2, terminated);
    ucol_close(raw);
  }

  // Conversions, 100 000 each.
  constexpr int kConversions = 100000;
  std::vector<int32_t> integers(4096);
  std::vector<double> reals(4096);
  std::vector<int32_t> days(4096);
  for (size_t i = 0; i < 4096; ++i) {
    integers[i] = static_cast<int32_t>(random());
    reals[i] = std::uniform_real_distribution<double>(-1e6, 1e6)(random);
    days[i] = std::uniform_int_distribution<int32_t>(693594, 767010)(random);  // 1900..2100
  }

  double ours = 0, peer = 0;
  std::tie(ours, peer) = MeasurePair(
      [&](int n) {
        int64_t sum = 0;
        TVLMVariant v;
        for (int i = 0; i < n; ++i) {
          v.Clear(TVLMStorageType::Integer);
          v.SetAsInteger(integers[static_cast<size_t>(i) & 4095]);
          v.ConvertTo(TVLMStorageType::String);
          sum += v.DataSize();
        }
        return sum;
      },
      [&](int n) {
        int64_t sum = 0;
        char buffer[16];
        for (int i = 0; i < n; ++i) {
          auto r = std::to_chars(buffer, buffer + sizeof buffer,
                                 integers[static_cast<size_t>(i) & 4095]);
          std::string text(buffer, r.ptr);
          sum += static_cast<int64_t>(text.size());
        }
        return sum;
      },
      kConversions);
  Report("INTEGER -> STRING (vs to_chars)", ours, peer);

  std::vector<std::string> integerTexts;
  for (int32_t x : integers) integerTexts.push_back(std::to_string(x));
  std::tie(ours, peer) = MeasurePair(
      [&](int n) {
        int64_t sum = 0;
        TVLMVariant v(TVLMStorageType::Integer);
        for (int i = 0; i < n; ++i) {
          v.SetAsString(integerTexts[static_cast<size_t>(i) & 4095]);
          sum += v.AsInteger();
        }
        return sum;
      },
      [&](int n) {
        int64_t sum = 0;
        for (int i = 0; i < n; ++i) {
          const std::string& t = integerTexts[static_cast<size_t>(i) & 4095];
          int32_t x = 0;
          std::from_chars(t.data(), t.data() + t.size(), x);
          sum += x;
        }
        return sum;
      },
      kConversions);
  Report("STRING -> INTEGER (vs from_chars)", ours, peer);

  std::tie(ours, peer) = MeasurePair(
      [&](int n) {
        int64_t sum = 0;
        TVLMVariant v;
        for (int i = 0; i < n; ++i) {
          v.Clear(TVLMStorageType::Float);
          v.SetAsFloat(reals[static_cast<size_t>(i) & 4095]);
          v.ConvertTo(TVLMStorageType::String);
          sum += v.DataSize();
        }
        return sum;
      },
      [&](int n) {
        int64_t sum = 0;
        char buffer[64];
        for (int i = 0; i < n; ++i) {
          auto r =
              std::to_chars(buffer, buffer + sizeof buffer, reals[static_cast<size_t>(i) & 4095],
                            std::chars_format::general, 15);
          std::string text(buffer, r.ptr);
          sum += static_cast<int64_t>(text.size());
        }
        return sum;
      },
      kConversions);
  Report("FLOAT -> STRING (vs to_chars, 15 digits)", ours, peer);

  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat icuFormat(icu::UnicodeString("M/d/yyyy"), icu::Locale("en_US"), status);
  icuFormat.setTimeZone(*icu::TimeZone::getGMT());
  std::tie(ours, peer) = MeasurePair(
      [&](int n) {
        int64_t sum = 0;
        TVLMVariant v;
        for (int i = 0; i < n; ++i) {
          v.Clear(TVLMStorageType::Date);
          v.SetAsDate(days[static_cast<size_t>(i) & 4095]);
          v.ConvertTo(TVLMStorageType::String);
          sum += v.DataSize();
        }
        return sum;
      },
      [&](int n) {
        int64_t sum = 0;
        for (int i = 0; i < n; ++i) {
          icu::UnicodeString text;
          icuFormat.format((days[static_cast<size_t>(i) & 4095] - 719163.0) * 86400000.0, text);
          std::string utf8;
          text.toUTF8String(utf8);
          sum += static_cast<int64_t>(utf8.size());
        }
        return sum;
      },
      kConversions);
  Report("DATE -> STRING (vs ICU date format)", ours, peer);

  std::vector<std::string> dateTexts;
  for (int32_t d : days) {
    TVLMVariant v;
    v.SetAsDate(d);
    dateTexts.push_back(v.AsString());
  }
  std::tie(ours, peer) = MeasurePair(
      [&](int n) {
        int64_t sum = 0;
        TVLMVariant v(TVLMStorageType::Date);
        for (int i = 0; i < n; ++i) {
          v.SetAsString(dateTexts[static_cast<size_t>(i) & 4095]);
          sum += v.AsDate();
        }
        return sum;
      },
      [&](int n) {
        int64_t sum = 0;
        for (int i = 0; i < n; ++i) {
          icu::ParsePosition position(0);
          UDate d = icuFormat.parse(
              icu::UnicodeString::fromUTF8(dateTexts[static_cast<size_t>(i) & 4095]), position);
          sum += static_cast<int64_t>(d / 86400000.0);
        }
        return sum;
      },
      kConversions);
  Report("STRING -> DATE (vs ICU date parse)", ours, peer);
  return 0;
}

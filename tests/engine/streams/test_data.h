// Deterministic inputs for the stream and compression tests: English-like prose from a word
// list, structured binary records, and incompressible random bytes, each from a fixed seed.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace vlm::test {

// mt19937 gives the same sequence on every platform, so a seed always yields the same text. The
// text is built from paragraphs of 3 to 8 sentences of 5 to 18 words each, then cut to exactly
// size bytes.
inline std::string ProseText(size_t size, uint32_t seed = 7) {
  static constexpr std::string_view kWords[] = {
      "the",      "of",      "and",     "to",      "a",      "in",      "that",  "is",
      "was",      "he",      "for",     "it",      "with",   "as",      "his",   "on",
      "be",       "at",      "by",      "had",     "not",    "are",     "but",   "from",
      "or",       "have",    "an",      "they",    "which",  "one",     "you",   "were",
      "her",      "all",     "she",     "there",   "would",  "their",   "we",    "him",
      "been",     "has",     "when",    "who",     "will",   "more",    "no",    "if",
      "out",      "so",      "said",    "what",    "up",     "its",     "about", "into",
      "than",     "them",    "can",     "only",    "other",  "new",     "some",  "could",
      "time",     "these",   "two",     "may",     "then",   "do",      "first", "any",
      "my",       "now",     "such",    "like",    "our",    "over",    "man",   "me",
      "even",     "most",    "made",    "after",   "also",   "did",     "many",  "before",
      "must",     "through", "back",    "years",   "where",  "much",    "your",  "way",
      "well",     "down",    "should",  "because", "each",   "just",    "those", "people",
      "how",      "too",     "little",  "state",   "good",   "very",    "make",  "world",
      "still",    "own",     "see",     "men",     "work",   "long",    "get",   "here",
      "between",  "both",    "life",    "being",   "under",  "never",   "day",   "same",
      "another",  "know",    "while",   "last",    "might",  "great",   "old",   "year",
      "off",      "come",    "since",   "against", "go",     "came",    "right", "used",
      "take",     "three",   "house",   "garden",  "letter", "morning", "river", "window",
      "question", "answer",  "evening", "country", "family", "village", "story", "brother",
      "mother",   "father"};
  constexpr size_t kCount = sizeof(kWords) / sizeof(kWords[0]);
  std::mt19937 rng(seed);
  // rng() returns values from 0 to 2^32 - 1. Dividing by 2^32 maps them into [0, 1), so an index
  // built from the value never reaches kCount.
  auto uniform = [&rng] { return static_cast<double>(rng()) / 4294967296.0; };
  std::string text;
  text.reserve(size + 64);
  while (text.size() < size) {
    int sentences = 3 + static_cast<int>(rng() % 6);
    for (int s = 0; s < sentences; ++s) {
      int words = 5 + static_cast<int>(rng() % 14);
      for (int w = 0; w < words; ++w) {
        double u = uniform();
        // Cubing the value favours the front of the list: index = floor(u^3 * kCount). For
        // example, u = 0.5 gives 0.125 * kCount, so half of all draws fall in the first eighth of
        // the words, much as common words dominate real prose.
        std::string word(kWords[static_cast<size_t>(u * u * u * kCount)]);
        // All words in the list start with a lowercase ASCII letter, so this shift gives the
        // capital letter that starts each sentence.
        if (w == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
        text += word;
        // No separator follows the last word. A comma, about 1 time in 12, appears only from the
        // third word on.
        if (w + 1 < words) text += (rng() % 12 == 0 && w > 1) ? ", " : " ";
      }
      text += (rng() % 6 == 0) ? "? " : ". ";
    }
    text += "\n\n";
  }
  // The final paragraph usually overshoots size, so the text is cut, possibly in the middle of a
  // word. The reserve of size + 64 is only a hint and may be exceeded.
  text.resize(size);
  return text;
}

// Records of a small table: counters, flags and short names, as a database writes them.
inline std::string BinaryRecords(size_t size, uint32_t seed = 11) {
  // Each record is four uint32 fields written in host byte order, followed by "name", a number and
  // a NUL byte.
  std::mt19937 rng(seed);
  std::string bytes;
  uint32_t id = 1000;
  while (bytes.size() < size) {
    // The braced list is evaluated left to right, so id++ runs before id & 7 and before the name.
    // For the first record, fields[0] = 1000, fields[2] = 0xFFFF0001 and the name is "name31",
    // since 1001 % 97 = 31.
    uint32_t fields[4] = {id++, static_cast<uint32_t>(rng() % 100), 0xFFFF0000u | (id & 7),
                          static_cast<uint32_t>(rng() % 3) * 255};
    bytes.append(reinterpret_cast<const char*>(fields), sizeof fields);
    bytes += "name" + std::to_string(id % 97);
    bytes.push_back('\0');
  }
  // The loop stops only after passing size, so the last record is cut to reach exactly size bytes.
  bytes.resize(size);
  return bytes;
}

inline std::string RandomBytes(size_t size, uint32_t seed = 13) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  // Each byte takes the low 8 bits of one 32-bit output.
  for (char& c : bytes) c = static_cast<char>(rng() & 0xFF);
  return bytes;
}

}  // namespace vlm::test

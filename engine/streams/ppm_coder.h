// The PPM coder behind compression algorithm 3: prediction by partial matching with information
// inheritance, after Dmitry Shkarin's PPMd (variant G).
//
// Context model: a tree of contexts up to a maximum order, each with its symbols and counts,
// linked to the next shorter context. Contexts that have seen one symbol only ("binary"
// contexts) are coded with adaptive probabilities chosen by a small secondary model; the escape
// counts of contexts whose symbols are partly excluded come from secondary escape estimation
// (SEE). New contexts inherit their first count from the shorter context. The model lives in one
// arena of the configured size, managed by a sub-allocator with 38 size classes of 12-byte
// units; when the arena is full the model starts over. A range coder writes the bits.
//
// Every coder owns its model (no process-wide state), so coders on different threads never
// interfere. The output is self-terminating: the end of the data is coded as an escape from
// the shortest context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vlm {

// Order and model memory of one PPM stream.
struct TVLMPPMParameters {
  int maxOrder = 0;       // 1..16
  uint32_t memoryMB = 0;  // 1..256
};

// The parameters of compression modes 1..9; false for other modes.
bool PPMParametersForMode(int mode, TVLMPPMParameters& parameters);
// The 32-bit word that opens a PPM buffer: (memory - 1) * 16 + (order - 1) + 0x6000.
uint32_t PPMParameterWord(const TVLMPPMParameters& parameters);
// Reads the word back; false when it cannot have been written by PPMParameterWord.
bool PPMParametersFromWord(uint32_t word, TVLMPPMParameters& parameters);

// What a coder did; for tests and measurements.
struct TVLMPPMStatistics {
  uint64_t restarts = 0;  // times the model ran out of memory and started over
};

namespace ppm {
class Model;
class RangeEncoder;
class RangeDecoder;
}  // namespace ppm

// Codes bytes into a caller's buffer of fixed capacity.
class TVLMPPMEncoder {
 public:
  // `memoryBytes` is the arena size (at least 64 KB). Raises through the memory manager when the
  // arena cannot be allocated.
  TVLMPPMEncoder(int maxOrder, size_t memoryBytes, uint8_t* out, size_t capacity);
  ~TVLMPPMEncoder();
  TVLMPPMEncoder(const TVLMPPMEncoder&) = delete;
  TVLMPPMEncoder& operator=(const TVLMPPMEncoder&) = delete;

  void Encode(const uint8_t* data, size_t size);
  // Codes the end mark and flushes the coder. False when the output did not fit.
  bool Finish();
  size_t OutputSize() const;
  const TVLMPPMStatistics& Statistics() const;

 private:
  std::unique_ptr<ppm::Model> model_;
  std::unique_ptr<ppm::RangeEncoder> rc_;
};

// Decodes what TVLMPPMEncoder wrote.
class TVLMPPMDecoder {
 public:
  TVLMPPMDecoder(int maxOrder, size_t memoryBytes, const uint8_t* in, size_t size);
  ~TVLMPPMDecoder();
  TVLMPPMDecoder(const TVLMPPMDecoder&) = delete;
  TVLMPPMDecoder& operator=(const TVLMPPMDecoder&) = delete;

  static constexpr int kEnd = -1;    // the end mark was decoded
  static constexpr int kError = -2;  // the input is damaged
  // The next byte (0..255), kEnd or kError.
  int Decode();
  const TVLMPPMStatistics& Statistics() const;

 private:
  std::unique_ptr<ppm::Model> model_;
  std::unique_ptr<ppm::RangeDecoder> rc_;
};

}  // namespace vlm

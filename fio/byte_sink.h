// Where a writer of the record layer sends its bytes instead of a file: a reader that checks an
// output as it comes (a restore shown to give back a file's bytes) needs no file written.
#pragma once
#include <cstdint>
#include <span>

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes the next bytes of the output, in order: 0, or an error number that fails the write
  // (and so ends the restore early).
  virtual int Take(std::span<const std::uint8_t> bytes) = 0;
};

// While it lives, an output the record layer opens as exactly `name` sends its bytes to `sink`
// instead of creating a file. One per thread; a nested one stands for its own life.
class SinkOutput {
 public:
  SinkOutput(const char* name, ByteSink& sink);
  ~SinkOutput();
  SinkOutput(const SinkOutput&) = delete;
  SinkOutput& operator=(const SinkOutput&) = delete;

 private:
  const char* name_;
  ByteSink& sink_;
  const SinkOutput* previous_;
  friend ByteSink* SinkFor(const char* name);
};

// The sink an output opened as `name` writes to; null: a file.
ByteSink* SinkFor(const char* name);

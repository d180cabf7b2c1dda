/*
 * Keeps a per-thread stack of name-to-sink bindings: each SinkOutput pushes itself when built and
 * pops itself when destroyed, so lifetimes must nest, and SinkFor searches from the innermost
 * binding outward.
 */
#include "fio/byte_sink.h"

#include <cstring>

namespace {
thread_local const SinkOutput* innermost = nullptr;
}  // namespace

SinkOutput::SinkOutput(const char* name, ByteSink& sink) : name_(name), sink_(sink), previous_(innermost) {
  innermost = this;
}

SinkOutput::~SinkOutput() { innermost = previous_; }

ByteSink* SinkFor(const char* name) {
  if (name == nullptr) return nullptr;
  for (const SinkOutput* s = innermost; s != nullptr; s = s->previous_) {
    // The first match from the innermost end wins, so a nested binding hides an outer one with the
    // same name.
    if (std::strcmp(s->name_, name) == 0) return &s->sink_;
  }
  return nullptr;
}

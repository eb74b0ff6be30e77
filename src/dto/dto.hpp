#pragma once
// The record model: what one uploaded ECG file becomes once read.
//
// Plain values without behaviour beyond construction and copying; the JSON text the API sends is
// written by dto/json.hpp.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dto {

// 100 ns ticks, the resolution of file times.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
using UtcTime = std::chrono::time_point<std::chrono::system_clock, Ticks>;

// An instant that keeps the zone offset it was taken in. A default-made Instant is the zero instant,
// 0001-01-01T00:00:00Z.
struct Instant {
  UtcTime utc = std::chrono::sys_days{std::chrono::year{1} / 1 / 1};
  std::int32_t offsetSeconds = 0;  // east of UTC

  [[nodiscard]] bool IsZero() const { return *this == Instant{}; }
  // Same instant and same offset.
  friend bool operator==(const Instant&, const Instant&) = default;
};

struct Metadata {
  std::string FileName;
  std::string PatientName;
  Instant RecordTime;
  Instant ModificationTime;
};

// One lead's samples in millivolts; std::nullopt is an absent lead (JSON null), distinct from an empty one.
using Lead = std::optional<std::vector<double>>;

struct Signal {
  Lead I, II, III, AVR, AVL, AVF, V1, V2, V3, V4, V5, V6;
};

struct Record {
  dto::Metadata Metadata;
  dto::Signal Signal;
};

}  // namespace dto

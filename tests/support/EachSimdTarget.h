// ForEachTarget(body): runs body(target) once for every SIMD target compiled
// in and supported here, with Highway's dispatcher forced to that target, and
// expects the portable fallback to have been among them, so that a fast path
// is checked on this machine for every processor it may meet.
#pragma once

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdint>

namespace simd_test {

inline bool IsPortable(int64_t target) { return target == HWY_EMU128 || target == HWY_SCALAR; }

template <class Body>
void ForEachTarget(Body body) {
  bool fallback = false;
  for (int64_t t : hwy::SupportedAndGeneratedTargets()) {
    fallback = fallback || IsPortable(t);
    hwy::SetSupportedTargetsForTest(t);
    SCOPED_TRACE(hwy::TargetName(t));
    body(t);
  }
  hwy::SetSupportedTargetsForTest(0);
  EXPECT_TRUE(fallback) << "the portable target was not exercised";
}

}  // namespace simd_test

// PLACEHOLDER: 3-D simplex noise mapped to 0..1.
#pragma once

// [thread-safe] Pure; keeps no state.
float ofNoise(float x, float y, float z);

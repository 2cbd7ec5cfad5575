// Sample arrays whose release the tests can see. The test programs link with
// -Wl,--wrap=free, so every free() in the engine and the tests passes through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

// A malloc'd array holding `values`, as the Java binding hands it to enqueueBuffer.
float* newSamples(std::initializer_list<float> values);
// A malloc'd array of `count` copies of `value`, remembered with `tag`.
float* newSamples(int32_t count, float value, int64_t tag = 0);

// Tracked arrays not yet freed.
size_t liveSampleArrays();
// Stops tracking the arrays not yet freed, so one test's leak does not fail the next ones.
void forgetSampleArrays();
// Called on the freeing thread for every tracked array, just before it is freed.
void observeSampleFrees(void (*observer)(int64_t tag, int32_t count));

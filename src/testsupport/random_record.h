// Random data-model records, made through the generated field tables so that every registered
// record type is covered without code of its own. For tests only; any thread, one Rng per thread.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "lib/dov/runtime.h"

namespace testsupport {

using Rng = std::mt19937_64;

// Appends the canonical varint of v.
void AppendVarint(std::string& out, uint64_t v);

// A valid UTF-8 text of up to max_len bytes (ASCII mostly, some two- to four-byte characters).
std::string RandomUTF8(Rng& rng, size_t max_len = 12);

// An integer biased towards the interesting ones: 0, small, large, negative, the extremes.
int64_t RandomInt64(Rng& rng);

// Sets a random selection of the record's fields (held records down to `depth` levels) and, with
// `unknown`, appends well-formed unknown fields of numbers the record does not use.
void FillRandom(const dov::internal::MessageInfo& info, void* msg, Rng& rng, int depth = 3, bool unknown = true);

// One well-formed unknown field (wire types 0, 1, 2, 5 or a group holding fields of its own),
// with canonical varints and a field number below 2^29 that the record does not declare.
std::string RandomUnknownField(const dov::internal::MessageInfo& info, Rng& rng, int depth = 2);

}  // namespace testsupport

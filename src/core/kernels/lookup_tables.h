// The lookup tables the vector rows share, which no instruction set changes:
// each row loads them into registers of its own width.
#pragma once

#include <array>
#include <cstdint>

namespace hanhex {

// UTF-8 checked by lookups. Whether a byte may follow the one before it is
// decided by three 16-entry tables, indexed by the high and low nibble of the
// byte before and the high nibble of the byte itself: each entry holds a bit
// for every kind of fault the nibble is part of, and the byte is at fault
// where all three share a bit. What one byte back cannot see (a third or
// fourth byte of a character, which is a continuation byte after a
// continuation byte) is settled by the leads two and three bytes back: a
// continuation byte after one must be exactly where the byte two before
// starts a three- or four-byte form, or the byte three before a four-byte
// form.
namespace utf8_faults {

constexpr std::uint8_t kTooShort = 1 << 0;           // a lead byte not followed by a continuation byte
constexpr std::uint8_t kTooLong = 1 << 1;            // a continuation byte after ASCII
constexpr std::uint8_t kOverlongThree = 1 << 2;      // E0 80..9F
constexpr std::uint8_t kTooLarge = 1 << 3;           // F4 90..BF, F5..FF 90..BF
constexpr std::uint8_t kSurrogate = 1 << 4;          // ED A0..BF
constexpr std::uint8_t kOverlongTwo = 1 << 5;        // C0, C1
constexpr std::uint8_t kFourOutOfRange = 1 << 6;     // F0 80..8F, F5..FF 80..8F
constexpr std::uint8_t kAfterContinuation = 1 << 7;  // a continuation byte after one: right only as a third or fourth

// By the high nibble of the byte before.
constexpr std::array<std::uint8_t, 16> kFirstHigh = {kTooLong,
                                                     kTooLong,
                                                     kTooLong,
                                                     kTooLong,
                                                     kTooLong,
                                                     kTooLong,
                                                     kTooLong,
                                                     kTooLong,
                                                     kAfterContinuation,
                                                     kAfterContinuation,
                                                     kAfterContinuation,
                                                     kAfterContinuation,
                                                     kTooShort | kOverlongTwo,
                                                     kTooShort,
                                                     kTooShort | kOverlongThree | kSurrogate,
                                                     kTooShort | kTooLarge | kFourOutOfRange};

// By the low nibble of the byte before.
constexpr std::uint8_t kAnyLow = kTooShort | kTooLong | kAfterContinuation;
constexpr std::array<std::uint8_t, 16> kFirstLow = {kAnyLow | kOverlongThree | kOverlongTwo | kFourOutOfRange,
                                                    kAnyLow | kOverlongTwo,
                                                    kAnyLow,
                                                    kAnyLow,
                                                    kAnyLow | kTooLarge,
                                                    kAnyLow | kTooLarge | kFourOutOfRange,
                                                    kAnyLow | kTooLarge | kFourOutOfRange,
                                                    kAnyLow | kTooLarge | kFourOutOfRange,
                                                    kAnyLow | kTooLarge | kFourOutOfRange,
                                                    kAnyLow | kTooLarge | kFourOutOfRange,
                                                    kAnyLow | kTooLarge | kFourOutOfRange,
                                                    kAnyLow | kTooLarge | kFourOutOfRange,
                                                    kAnyLow | kTooLarge | kFourOutOfRange,
                                                    kAnyLow | kTooLarge | kFourOutOfRange | kSurrogate,
                                                    kAnyLow | kTooLarge | kFourOutOfRange,
                                                    kAnyLow | kTooLarge | kFourOutOfRange};

// By the high nibble of the byte itself.
constexpr std::uint8_t kNotContinuation = kTooShort | kOverlongTwo;
constexpr std::uint8_t kContinuation = kTooLong | kAfterContinuation | kOverlongTwo;
constexpr std::array<std::uint8_t, 16> kSecondHigh = {kNotContinuation,
                                                      kNotContinuation,
                                                      kNotContinuation,
                                                      kNotContinuation,
                                                      kNotContinuation,
                                                      kNotContinuation,
                                                      kNotContinuation,
                                                      kNotContinuation,
                                                      kContinuation | kOverlongThree | kFourOutOfRange,
                                                      kContinuation | kOverlongThree | kTooLarge,
                                                      kContinuation | kTooLarge | kSurrogate,
                                                      kContinuation | kTooLarge | kSurrogate,
                                                      kNotContinuation,
                                                      kNotContinuation,
                                                      kNotContinuation,
                                                      kNotContinuation};

}  // namespace utf8_faults

}  // namespace hanhex

#pragma once

#include <corvane/v1/jobs.pb.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace corvane::tools::cli {

// A metadata value of the resource, "" when it has none.
std::string recordingMeta(const corvane::v1::Resource& r, const char* key);
// A decimal number above 0 in a metadata text, else 0.
uint64_t positiveNumber(const std::string& text);

// "-" for 0, else the table form of a local time (RecordTable.hpp's localTableTime against now).
std::string recordingClock(int64_t wallNs);
// forPhrase of the milliseconds, or "-" when the text is not a number above 0.
std::string recordingLength(const std::string& durationMs);
// "1023 B", "1 KB", "1.0 MB", "1.0 GB".
std::string recordingSize(uint64_t bytes);
// droppedPhrase of the metadata texts, or "-" without gaps.
std::string droppedWords(const std::string& gaps, const std::string& droppedMs);
// "1.5 s in 3 gaps", "99 ms in 1 gap".
std::string droppedPhrase(int64_t gaps, std::chrono::nanoseconds dropped);
// Below 100 ms whole milliseconds, else seconds with one decimal.
std::string droppedAmount(std::chrono::nanoseconds dropped);
// "1 part", "3 parts": n and the word, with "s" unless n is 1.
std::string countOf(int64_t n, const std::string& word);

} // namespace corvane::tools::cli

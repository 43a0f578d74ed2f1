// What the kernel worker and the program that starts it say to each other.
//
// The program starts rect2polar-worker once per command on one loaded kernel:
//   rect2polar-worker PARENT_PID COMMAND LIBRARY PRECISION NAME CW MXCSR [ARG...]
// (check-load takes only LIBRARY). The worker writes one message per line to
// its descriptor 3, a word and its text:
//   progress TEXT         it is about to do TEXT (a sign of life)
//   alive                 a sign of life in a long run of kernel calls
//   input HEX             the input record it was on when it crashed (from
//                         its signal handler, raw bytes in hexadecimal)
//   list precision|rounding I   the control-word test selected item I
//   repaint               the control-word test asks for a repaint
//   pause MS              the test pauses; the program pauses and answers
//                         "go" on the worker's standard input
//   failure JSON          what the battery failed on (before its verdict)
//   verdict passed|failed the battery's verdict
//   bench JSON            the measurement of a timing (Bench1, Bench2, ...)
//   accuracy JSON         the accuracy of the kernel
//   result HEX | trap K   a converted point: its output record, or the trap
//   kernel PRECISION DIGIT NAME  a kernel the library lists, with the
//                         alignment digit of its entry (check-load)
//   state CW MXCSR        the control word and MXCSR after the command
//   terminate             an exception could not be delivered (std::terminate)
//   error TEXT            the command failed with this message
//   done                  the command ended; the worker exits 0
// Standard output of the worker is the program's standard error, so a
// kernel's own prints cannot mix with the program's output; for check-load
// it is a pipe that must stay empty.
#pragma once

#include "bench/TimingEngine.h"
#include "kernels/Catalogue.h"
#include "kernels/KernelSession.h"
#include "validation/ValidationFailure.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace r2p {

inline constexpr const char* WorkerProgramName = "rect2polar-worker";

// The commands.
inline constexpr const char* WorkerCheckLoad = "check-load";
inline constexpr const char* WorkerValidate = "validate";    // ARG: settle-ms precision-item rounding-item
inline constexpr const char* WorkerBench = "bench";          // ARG: the timing's number, 1 (Bench1), 2 (Bench2), ...
inline constexpr const char* WorkerLocate = "locate";        // each benchmark point once, input tracked
inline constexpr const char* WorkerAccuracy = "accuracy";    // ARG: points seed
inline constexpr const char* WorkerConvert = "convert";      // input records on standard input, one a line

// The bench command's argument for a timing (its place in AllTimings, from
// 1), and the timing of an argument (none for anything else).
std::string WorkerTimingArgument(TTiming timing);
std::optional<TTiming> TimingOfWorkerArgument(const std::string& argument);

// A message line split into its word and text.
struct TWorkerMessage {
    std::string Word;
    std::string Text;
};
TWorkerMessage ParseWorkerMessage(const std::string& line);

// Raw bytes as upper-case hexadecimal and back (false for text that is not
// an even number of hexadecimal digits).
std::string HexOfBytes(const void* data, std::size_t size);
bool BytesOfHex(const std::string& text, std::vector<unsigned char>& bytes);

// "X = 3, Y = 4" for an input record's bytes of the precision (empty when
// the size is not the record's).
std::string InputRecordText(TPrecision precision, const std::vector<unsigned char>& bytes);

// "0x1332".
std::string HexWord(unsigned value);
// A number written by HexWord or in decimal; false when it is neither.
bool ParseWord(const std::string& text, unsigned long& value);

// A measurement as one line of JSON and back; the score is not carried: the
// receiver makes it from the fastest run under its own control word.
std::string MeasurementJson(const TBenchMeasurement& m);
TBenchMeasurement MeasurementOfJson(const std::string& json);
// A validation failure as one line of JSON and back.
std::string ValidationFailureJson(const TValidationFailure& f);
TValidationFailure ValidationFailureOfJson(const std::string& json);

} // namespace r2p

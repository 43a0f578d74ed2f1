// What the kernel worker and the program that starts it say to each other:
// framed binary messages, read and checked in one place.
//
// The program starts rect2polar-worker per kernel and command:
//   rect2polar-worker PARENT_PID list  LIBRARY                 (the kernels it lists)
//   rect2polar-worker PARENT_PID serve LIBRARY PRECISION NAME  (calls and timings)
// with the library's sealed copy on descriptor 4 (LIBRARY is the user's
// path, for messages), requests on standard input, messages on descriptor
// 3, and standard output and error on a pipe the program reads as the
// kernel's own printing.
//
// A frame is a 4-byte little-endian payload length, a kind byte, and the
// payload. Requests: Call (records to call the kernel on), Time (a timing).
// Messages: Kernel (list), Ready, Facts (of a Call), RunEnded and Timed (of a
// Time), Crash (the signal handler's last words), Forbidden (a system call
// the sandbox stopped), Error (the worker's own failure: a library it
// refuses). The worker judges nothing: every message is a fact, and the
// program refutes what it can.
#pragma once

#include "bench/Timings.h"
#include "kernels/Catalogue.h"
#include "kernels/KernelRunner.h"

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace r2p {

inline constexpr const char* WorkerProgramName = "rect2polar-worker";
inline constexpr const char* WorkerList = "list";
inline constexpr const char* WorkerServe = "serve";
// The worker's descriptors besides 0, 1 and 2.
inline constexpr int WorkerMessageDescriptor = 3;
inline constexpr int WorkerLibraryDescriptor = 4;

enum class TFrameKind : uint8_t {
    // program to worker
    Call = 'C',
    Time = 'T',
    Points = 'P',    // input records kept for a timing over them
    TimeData = 'D',  // a timing over the points kept
    ArrayCall = 'A', // one call of the array entry
    TimeArray = 'N', // a timing of the array entry over the points kept
    // worker to program
    Kernel = 'K',
    Ready = 'R',
    Facts = 'F',
    ArrayFacts = 'G',
    RunEnded = 'S',
    Timed = 'M',
    Crash = 'X',
    Forbidden = 'Y',
    Error = 'E',
};

// The largest frame either side accepts: a batch of CallBatchSize Extended
// calls with room to spare.
inline constexpr std::size_t MaxFramePayload = 1u << 20;
// The most calls in one Call frame, and of them among marker bytes (whose
// facts carry a page each).
inline constexpr std::size_t MaxCallsPerFrame = 8192;
inline constexpr std::size_t MaxMarkedCallsPerFrame = 64;

// A message that breaks the protocol: the program ends the worker's run as
// a failure that says so.
class EProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TFrame {
    TFrameKind Kind{};
    std::vector<unsigned char> Payload;
};

// The frame's bytes, header included.
std::vector<unsigned char> EncodeFrame(TFrameKind kind, const std::vector<unsigned char>& payload);

// Collects bytes as they arrive and hands out whole frames. Raises
// EProtocolError for a frame over MaxFramePayload or of an unknown kind.
class TFrameReader {
public:
    void Append(const unsigned char* data, std::size_t size);
    std::optional<TFrame> Take();
    bool Empty() const { return buffer_.empty(); }

private:
    std::vector<unsigned char> buffer_;
};

// The frames' payloads.
struct TKernelListing {
    TPrecision Precision = TPrecision::Extended;
    char AlignmentDigit = '0';
    std::string Name;
    bool ArrayEntry = false; // the library gives it an array entry (ABI version 2)
};
struct TTimeRequest {
    TTiming Timing = TTiming::Bench1;
    uint16_t ControlWord = 0;
    uint32_t Mxcsr = 0;
};
// A timing over the points sent in Points frames.
struct TTimeDataRequest {
    uint16_t ControlWord = 0;
    uint32_t Mxcsr = 0;
    uint32_t Passes = 0;
};
// The most points a worker keeps for a timing, and the most passes.
inline constexpr std::size_t MaxTimedPoints = 10'000'000;
inline constexpr uint32_t MaxTimedPasses = 2'001'000;
struct TRunEnded {
    uint32_t Run = 0;
    int64_t Elapsed = 0;
};
struct TTimed {
    int64_t Frequency = 0;
    uint64_t Digest = 0;
};
struct TCrash {
    int32_t Signal = 0;
    uint32_t Call = 0;           // the call of the batch it was on; NoCall when none
    uint64_t Address = 0;        // the faulting instruction
    uint64_t LibraryOffset = 0;  // from the library's base; 0 when not in it
    std::string Symbol;          // the nearest symbol, empty when none
    uint64_t SymbolOffset = 0;
    static constexpr uint32_t NoCall = 0xFFFFFFFFu;
};
struct TForbidden {
    int32_t Number = 0;
    std::string Name;
};

std::vector<unsigned char> EncodeCalls(TPrecision precision, std::span<const TCallRow> calls);
std::vector<TCallRow> DecodeCalls(TPrecision precision, const std::vector<unsigned char>& payload);
std::vector<unsigned char> EncodeFacts(TPrecision precision, const TBatchFacts& facts);
TBatchFacts DecodeFacts(TPrecision precision, const std::vector<unsigned char>& payload);
std::vector<unsigned char> EncodeKernel(const TKernelListing& k);
TKernelListing DecodeKernel(const std::vector<unsigned char>& payload);
std::vector<unsigned char> EncodeTime(const TTimeRequest& t);
TTimeRequest DecodeTime(const std::vector<unsigned char>& payload);
// Points frames: input records of the precision (at most MaxCallsPerFrame a frame).
std::vector<unsigned char> EncodePoints(TPrecision precision, const unsigned char* records, std::size_t count);
std::vector<unsigned char> DecodePoints(TPrecision precision, const std::vector<unsigned char>& payload);
std::vector<unsigned char> EncodeTimeData(const TTimeDataRequest& t);
TTimeDataRequest DecodeTimeData(const std::vector<unsigned char>& payload);
// ArrayCall: the call's state, offset and records (at most
// MaxArrayCallRecords, an offset up to MaxArrayOffset). ArrayFacts: the
// output buffer of exactly that many records and ArrayGuardBytes.
std::vector<unsigned char> EncodeArrayCall(TPrecision precision, const TArrayCall& call);
TArrayCall DecodeArrayCall(TPrecision precision, const std::vector<unsigned char>& payload);
std::vector<unsigned char> EncodeArrayFacts(TPrecision precision, const TArrayFacts& facts);
TArrayFacts DecodeArrayFacts(TPrecision precision, std::size_t records, const std::vector<unsigned char>& payload);
std::vector<unsigned char> EncodeRunEnded(const TRunEnded& r);
TRunEnded DecodeRunEnded(const std::vector<unsigned char>& payload);
std::vector<unsigned char> EncodeTimed(const TTimed& t);
TTimed DecodeTimed(const std::vector<unsigned char>& payload);
std::vector<unsigned char> EncodeCrash(const TCrash& c);
TCrash DecodeCrash(const std::vector<unsigned char>& payload);
std::vector<unsigned char> EncodeForbidden(const TForbidden& f);
TForbidden DecodeForbidden(const std::vector<unsigned char>& payload);
std::vector<unsigned char> EncodeText(const std::string& text);
std::string DecodeText(const std::vector<unsigned char>& payload);

// The value bytes of output records (an Extended field's 6 gap bytes left
// out), hashed (FNV-1a, 64 bits): a timed run's outputs and a batch's
// outputs of the same points agree on it.
uint64_t OutputDigest(TPrecision precision, const unsigned char* records, std::size_t count);

// "X = 3, Y = 4" for an input record's bytes of the precision.
std::string InputRecordText(TPrecision precision, const unsigned char* bytes);

// "0x1332".
std::string HexWord(unsigned value);
// A number written by HexWord or in decimal, nothing before or after it;
// false when it is neither.
bool ParseWord(const std::string& text, unsigned long& value);

} // namespace r2p

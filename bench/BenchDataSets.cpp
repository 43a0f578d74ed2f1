#include "bench/BenchDataSets.h"

#include <cstddef>
#include <memory>

TComplexRectExtended* ExtendedBenchInput = nullptr;
TComplexRectDouble* DoubleBenchInput = nullptr;
TComplexRectSingle* SingleBenchInput = nullptr;
TComplexPolarExtended* ExtendedBenchOutput = nullptr;
TComplexPolarDouble* DoubleBenchOutput = nullptr;
TComplexPolarSingle* SingleBenchOutput = nullptr;

TComplexRectExtended* AlignedExtendedBenchInput = nullptr;
TComplexRectDouble* AlignedDoubleBenchInput = nullptr;
TComplexRectSingle* AlignedSingleBenchInput = nullptr;
TComplexPolarExtended* AlignedExtendedBenchOutput = nullptr;
TComplexPolarDouble* AlignedDoubleBenchOutput = nullptr;
TComplexPolarSingle* AlignedSingleBenchOutput = nullptr;

TComplexRectExtended* AlignedExtendedBenchInputStorage = nullptr;
TComplexRectDouble* AlignedDoubleBenchInputStorage = nullptr;
TComplexRectSingle* AlignedSingleBenchInputStorage = nullptr;
TComplexPolarExtended* AlignedExtendedBenchOutputStorage = nullptr;
TComplexPolarDouble* AlignedDoubleBenchOutputStorage = nullptr;
TComplexPolarSingle* AlignedSingleBenchOutputStorage = nullptr;

namespace {
// The memory of the data sets. The program-wide names above are views: an
// ordinary array's name points at its memory, an aligned array's storage
// reference at its storage's memory, and its view into that storage.
template <class T>
using TOwnedArray = std::unique_ptr<T[]>;

TOwnedArray<TComplexRectExtended> ExtendedBenchInputMemory;
TOwnedArray<TComplexRectDouble> DoubleBenchInputMemory;
TOwnedArray<TComplexRectSingle> SingleBenchInputMemory;
TOwnedArray<TComplexPolarExtended> ExtendedBenchOutputMemory;
TOwnedArray<TComplexPolarDouble> DoubleBenchOutputMemory;
TOwnedArray<TComplexPolarSingle> SingleBenchOutputMemory;

TOwnedArray<TComplexRectExtended> AlignedExtendedBenchInputMemory;
TOwnedArray<TComplexRectDouble> AlignedDoubleBenchInputMemory;
TOwnedArray<TComplexRectSingle> AlignedSingleBenchInputMemory;
TOwnedArray<TComplexPolarExtended> AlignedExtendedBenchOutputMemory;
TOwnedArray<TComplexPolarDouble> AlignedDoubleBenchOutputMemory;
TOwnedArray<TComplexPolarSingle> AlignedSingleBenchOutputMemory;

constexpr auto OrdinaryElements = static_cast<std::size_t>(ArraySize);
constexpr auto StorageElements = static_cast<std::size_t>(ArraySize + AlignmentSpareElements);

// Zeroed memory of ArraySize elements; the name points at it.
template <class T>
void AllocateOrdinary(TOwnedArray<T>& memory, T*& array)
{
    memory = std::make_unique<T[]>(OrdinaryElements);
    array = memory.get();
}

template <class T>
void ReleaseOrdinary(TOwnedArray<T>& memory, T*& array)
{
    memory.reset();
    array = nullptr;
}

// Zeroed storage of ArraySize + 63 elements, its start in the storage
// reference, the view on the 64-byte boundary after it.
template <class T>
void AllocateAligned(TOwnedArray<T>& memory, T*& storage, T*& view)
{
    memory = std::make_unique<T[]>(StorageElements);
    storage = memory.get();
    view = reinterpret_cast<T*>(AlignedViewOf(reinterpret_cast<uintptr_t>(storage)));
}

// Element k holds k + 1 in both fields, converted exactly from the integer.
template <class TRect>
void FillDiagonal(TRect* input)
{
    using TField = decltype(TRect::X);
    for (int32_t k = 0; k < ArraySize; ++k) {
        input[k].X = static_cast<TField>(k + 1);
        input[k].Y = static_cast<TField>(k + 1);
    }
}

// The memory that the storage reference designates goes, then both names
// are cleared.
template <class T>
void ReleaseAligned(TOwnedArray<T>& memory, T*& storage, T*& view)
{
    ReleaseOrdinary(memory, storage);
    view = nullptr;
}
} // namespace

uintptr_t AlignedViewOf(uintptr_t storageStart) { return (storageStart & ~(BenchAlignment - 1)) + BenchAlignment; }

void CreateBenchDataSets()
{
    ReleaseBenchDataSets();
    AllocateOrdinary(ExtendedBenchInputMemory, ExtendedBenchInput);
    AllocateOrdinary(DoubleBenchInputMemory, DoubleBenchInput);
    AllocateOrdinary(SingleBenchInputMemory, SingleBenchInput);
    AllocateOrdinary(ExtendedBenchOutputMemory, ExtendedBenchOutput);
    AllocateOrdinary(DoubleBenchOutputMemory, DoubleBenchOutput);
    AllocateOrdinary(SingleBenchOutputMemory, SingleBenchOutput);
    FillDiagonal(ExtendedBenchInput);
    FillDiagonal(DoubleBenchInput);
    FillDiagonal(SingleBenchInput);
    AllocateAligned(AlignedExtendedBenchInputMemory, AlignedExtendedBenchInputStorage, AlignedExtendedBenchInput);
    AllocateAligned(AlignedDoubleBenchInputMemory, AlignedDoubleBenchInputStorage, AlignedDoubleBenchInput);
    AllocateAligned(AlignedSingleBenchInputMemory, AlignedSingleBenchInputStorage, AlignedSingleBenchInput);
    AllocateAligned(AlignedExtendedBenchOutputMemory, AlignedExtendedBenchOutputStorage, AlignedExtendedBenchOutput);
    AllocateAligned(AlignedDoubleBenchOutputMemory, AlignedDoubleBenchOutputStorage, AlignedDoubleBenchOutput);
    AllocateAligned(AlignedSingleBenchOutputMemory, AlignedSingleBenchOutputStorage, AlignedSingleBenchOutput);
    FillDiagonal(AlignedExtendedBenchInput);
    FillDiagonal(AlignedDoubleBenchInput);
    FillDiagonal(AlignedSingleBenchInput);
}

void RestoreBenchStorage()
{
    AlignedExtendedBenchInput = AlignedExtendedBenchInputStorage;
    AlignedDoubleBenchInput = AlignedDoubleBenchInputStorage;
    AlignedSingleBenchInput = AlignedSingleBenchInputStorage;
    AlignedExtendedBenchOutput = AlignedExtendedBenchOutputStorage;
    AlignedDoubleBenchOutput = AlignedDoubleBenchOutputStorage;
    AlignedSingleBenchOutput = AlignedSingleBenchOutputStorage;
}

void ReleaseBenchDataSets()
{
    ReleaseOrdinary(ExtendedBenchInputMemory, ExtendedBenchInput);
    ReleaseOrdinary(DoubleBenchInputMemory, DoubleBenchInput);
    ReleaseOrdinary(SingleBenchInputMemory, SingleBenchInput);
    ReleaseOrdinary(ExtendedBenchOutputMemory, ExtendedBenchOutput);
    ReleaseOrdinary(DoubleBenchOutputMemory, DoubleBenchOutput);
    ReleaseOrdinary(SingleBenchOutputMemory, SingleBenchOutput);
    ReleaseAligned(AlignedExtendedBenchInputMemory, AlignedExtendedBenchInputStorage, AlignedExtendedBenchInput);
    ReleaseAligned(AlignedDoubleBenchInputMemory, AlignedDoubleBenchInputStorage, AlignedDoubleBenchInput);
    ReleaseAligned(AlignedSingleBenchInputMemory, AlignedSingleBenchInputStorage, AlignedSingleBenchInput);
    ReleaseAligned(AlignedExtendedBenchOutputMemory, AlignedExtendedBenchOutputStorage, AlignedExtendedBenchOutput);
    ReleaseAligned(AlignedDoubleBenchOutputMemory, AlignedDoubleBenchOutputStorage, AlignedDoubleBenchOutput);
    ReleaseAligned(AlignedSingleBenchOutputMemory, AlignedSingleBenchOutputStorage, AlignedSingleBenchOutput);
}

bool BenchDataSetsExist() { return ExtendedBenchInput != nullptr; }

#include "bench/BenchDataSets.h"

#include <cstddef>
#include <memory>

namespace r2p {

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
constexpr auto OrdinaryElements = static_cast<std::size_t>(ArraySize);
constexpr auto StorageElements = static_cast<std::size_t>(ArraySize + AlignmentSpareElements);

// The memory of the data sets, each piece owned here; the program-wide names
// above are views of it.
template <class T>
using TOwnedArray = std::unique_ptr<T[]>;

// An ordinary array: zeroed memory of ArraySize elements and its name.
template <class T>
struct TOrdinaryArray {
    T*& Array;
    TOwnedArray<T> Memory = nullptr;

    void Allocate()
    {
        Memory = std::make_unique<T[]>(OrdinaryElements);
        Array = Memory.get();
    }
    void Release()
    {
        Memory.reset();
        Array = nullptr;
    }
};

// An aligned array: zeroed storage of ArraySize + 63 elements, its start in
// the storage reference, and the view on the 64-byte boundary after it. The
// memory goes with the storage, whatever the view shows by then.
template <class T>
struct TAlignedArray {
    T*& Storage;
    T*& View;
    TOwnedArray<T> Memory = nullptr;

    void Allocate()
    {
        Memory = std::make_unique<T[]>(StorageElements);
        Storage = Memory.get();
        View = reinterpret_cast<T*>(AlignedViewOf(reinterpret_cast<uintptr_t>(Storage)));
    }
    void Restore() { View = Storage; }
    void Release()
    {
        Memory.reset();
        Storage = nullptr;
        View = nullptr;
    }
};

TOrdinaryArray<TComplexRectExtended> ExtendedInputArray{ExtendedBenchInput};
TOrdinaryArray<TComplexRectDouble> DoubleInputArray{DoubleBenchInput};
TOrdinaryArray<TComplexRectSingle> SingleInputArray{SingleBenchInput};
TOrdinaryArray<TComplexPolarExtended> ExtendedOutputArray{ExtendedBenchOutput};
TOrdinaryArray<TComplexPolarDouble> DoubleOutputArray{DoubleBenchOutput};
TOrdinaryArray<TComplexPolarSingle> SingleOutputArray{SingleBenchOutput};

TAlignedArray<TComplexRectExtended> AlignedExtendedInputArray{AlignedExtendedBenchInputStorage, AlignedExtendedBenchInput};
TAlignedArray<TComplexRectDouble> AlignedDoubleInputArray{AlignedDoubleBenchInputStorage, AlignedDoubleBenchInput};
TAlignedArray<TComplexRectSingle> AlignedSingleInputArray{AlignedSingleBenchInputStorage, AlignedSingleBenchInput};
TAlignedArray<TComplexPolarExtended> AlignedExtendedOutputArray{AlignedExtendedBenchOutputStorage,
                                                                AlignedExtendedBenchOutput};
TAlignedArray<TComplexPolarDouble> AlignedDoubleOutputArray{AlignedDoubleBenchOutputStorage, AlignedDoubleBenchOutput};
TAlignedArray<TComplexPolarSingle> AlignedSingleOutputArray{AlignedSingleBenchOutputStorage, AlignedSingleBenchOutput};

// The ordinary arrays in their order of allocation and release: the three
// inputs (Extended, Double, Single), then the three outputs.
template <class F>
void ForEachOrdinary(F&& f)
{
    f(ExtendedInputArray);
    f(DoubleInputArray);
    f(SingleInputArray);
    f(ExtendedOutputArray);
    f(DoubleOutputArray);
    f(SingleOutputArray);
}

// The aligned arrays in the same order.
template <class F>
void ForEachAligned(F&& f)
{
    f(AlignedExtendedInputArray);
    f(AlignedDoubleInputArray);
    f(AlignedSingleInputArray);
    f(AlignedExtendedOutputArray);
    f(AlignedDoubleOutputArray);
    f(AlignedSingleOutputArray);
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
} // namespace

uintptr_t AlignedViewOf(uintptr_t storageStart) { return (storageStart & ~(BenchAlignment - 1)) + BenchAlignment; }

void CreateBenchDataSets()
{
    ReleaseBenchDataSets();
    ForEachOrdinary([](auto& a) { a.Allocate(); });
    FillDiagonal(ExtendedBenchInput);
    FillDiagonal(DoubleBenchInput);
    FillDiagonal(SingleBenchInput);
    ForEachAligned([](auto& a) { a.Allocate(); });
    FillDiagonal(AlignedExtendedBenchInput);
    FillDiagonal(AlignedDoubleBenchInput);
    FillDiagonal(AlignedSingleBenchInput);
}

void RestoreBenchStorage()
{
    ForEachAligned([](auto& a) { a.Restore(); });
}

void ReleaseBenchDataSets()
{
    ForEachOrdinary([](auto& a) { a.Release(); });
    ForEachAligned([](auto& a) { a.Release(); });
}

bool BenchDataSetsExist() { return ExtendedBenchInput != nullptr; }

} // namespace r2p

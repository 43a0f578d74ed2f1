#include "bench/BenchDataSets.h"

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
template <class T>
void AllocateAligned(T*& storage, T*& view)
{
    storage = new T[ArraySize + AlignmentSpareElements]();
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

template <class T>
void Release(T*& storage, T*& view)
{
    delete[] storage;
    storage = nullptr;
    view = nullptr;
}
} // namespace

uintptr_t AlignedViewOf(uintptr_t storageStart) { return (storageStart & ~(BenchAlignment - 1)) + BenchAlignment; }

void CreateBenchDataSets()
{
    ReleaseBenchDataSets();
    ExtendedBenchInput = new TComplexRectExtended[ArraySize];
    DoubleBenchInput = new TComplexRectDouble[ArraySize];
    SingleBenchInput = new TComplexRectSingle[ArraySize];
    ExtendedBenchOutput = new TComplexPolarExtended[ArraySize]();
    DoubleBenchOutput = new TComplexPolarDouble[ArraySize]();
    SingleBenchOutput = new TComplexPolarSingle[ArraySize]();
    FillDiagonal(ExtendedBenchInput);
    FillDiagonal(DoubleBenchInput);
    FillDiagonal(SingleBenchInput);
    AllocateAligned(AlignedExtendedBenchInputStorage, AlignedExtendedBenchInput);
    AllocateAligned(AlignedDoubleBenchInputStorage, AlignedDoubleBenchInput);
    AllocateAligned(AlignedSingleBenchInputStorage, AlignedSingleBenchInput);
    AllocateAligned(AlignedExtendedBenchOutputStorage, AlignedExtendedBenchOutput);
    AllocateAligned(AlignedDoubleBenchOutputStorage, AlignedDoubleBenchOutput);
    AllocateAligned(AlignedSingleBenchOutputStorage, AlignedSingleBenchOutput);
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
    delete[] ExtendedBenchInput;
    delete[] DoubleBenchInput;
    delete[] SingleBenchInput;
    delete[] ExtendedBenchOutput;
    delete[] DoubleBenchOutput;
    delete[] SingleBenchOutput;
    ExtendedBenchInput = nullptr;
    DoubleBenchInput = nullptr;
    SingleBenchInput = nullptr;
    ExtendedBenchOutput = nullptr;
    DoubleBenchOutput = nullptr;
    SingleBenchOutput = nullptr;
    Release(AlignedExtendedBenchInputStorage, AlignedExtendedBenchInput);
    Release(AlignedDoubleBenchInputStorage, AlignedDoubleBenchInput);
    Release(AlignedSingleBenchInputStorage, AlignedSingleBenchInput);
    Release(AlignedExtendedBenchOutputStorage, AlignedExtendedBenchOutput);
    Release(AlignedDoubleBenchOutputStorage, AlignedDoubleBenchOutput);
    Release(AlignedSingleBenchOutputStorage, AlignedSingleBenchOutput);
}

bool BenchDataSetsExist() { return ExtendedBenchInput != nullptr; }

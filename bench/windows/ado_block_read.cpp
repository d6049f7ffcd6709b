// Block reading of 1,000,000 rows x 5 columns from a recordset into the result, against
// the same GetRows walk over the same blocks doing nothing but summing the doubles. Both
// sides pay for the recordset making its blocks; the difference is the conversion. Run
// under Wine by scripts/windows-test.sh --bench; prints both CPU times and their ratio.
#include <windows.h>
#include <adoid.h>
#include <adoint.h>

#include <cstdio>
#include <memory>

#include "ado/AdoRowset.h"
#include "bench/Usage.h"
#include "datasource/Errors.h"
#include "datasource/Provider.h"
#include "platform/win/Com.h"
#include "tests/windows/ado/FakeAdo.h"

using namespace verlanto;

namespace {

constexpr long kRows = 1'000'000;

// Fills one cell by column: an integer, a date, then three columns of doubles that are null
// together on rows 0, 97, 194 and so on. Row 2 gives 3.0 in column 2 and 4.0 in column 3.
void Cell(long row, long field, VARIANT* out) {
    switch (field) {
        case 0:
            V_VT(out) = VT_I4;
            V_I4(out) = row;
            break;
        case 1:
            V_VT(out) = VT_DATE;
            // One second per row, so the million rows span about 11.6 days.
            V_DATE(out) = 45000 + row / 86400.0;
            break;
        default:
            if (row % 97 == 0) {
                V_VT(out) = VT_NULL;
            } else {
                V_VT(out) = VT_R8;
                V_R8(out) = row * 0.5 + field;
            }
    }
}

ComPtr<_ADORecordset> MakeRecordset() {
    fake::TableSpec spec;
    // The type numbers have to agree with what Cell writes: 3 is VT_I4, 7 is VT_DATE and 5 is
    // VT_R8.
    spec.fields = {
        {L"ValueID", 3}, {L"TimeStamp", 7}, {L"RealValue", 5}, {L"Quality", 5}, {L"Flags", 5}};
    spec.rows = kRows;
    spec.cell = &Cell;
    spec.directFill = true;
    IUnknown* object = fake::CreateRecordset(spec, std::make_shared<fake::Log>());
    ComPtr<_ADORecordset> recordset;
    // QueryInterface takes a reference of its own for the ComPtr, so the creation reference is
    // released right after it.
    object->QueryInterface(IID_IADORecordset, recordset.OutVoid());
    object->Release();
    return recordset;
}

double CpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto seconds = [](const FILETIME& t) {
        // A FILETIME counts units of 100 ns in two 32-bit halves; a high half of 0 and a low half
        // of 25,000,000 give 2.5 s.
        return (static_cast<double>(t.dwHighDateTime) * 4294967296.0 + t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

double ReadIntoResult() {
    auto recordset = MakeRecordset();
    // The clock starts once the recordset exists, so its setup is not counted, while the blocks it
    // makes during the read are.
    const double start = CpuSeconds();
    auto result = ReadRecordset(recordset.Get(), [](HRESULT hr, const char*) {
        throw EOleException("failed " + std::to_string(hr));
    });
    // Taken before the row count check and before the result is freed, so neither is counted.
    const double spent = CpuSeconds() - start;
    if (result->RowCount() != kRows) std::printf("wrong row count\n");
    return spent;
}

double SumOnly(double& sum) {
    auto recordset = MakeRecordset();
    const double start = CpuSeconds();
    for (;;) {
        // Starts as true, so a call that leaves it unwritten ends the loop instead of repeating it
        // forever.
        VARIANT_BOOL eof = VARIANT_TRUE;
        recordset->get_EOF(&eof);
        if (eof) break;
        ScopedVariant block;
        // GetRows also moves the recordset past the rows it returns, which is what brings the loop
        // to its end.
        recordset->GetRows(kAdoBlockRows, MissingArgument(), MissingArgument(), block.Out());
        SAFEARRAY* array = V_ARRAY(&block.Get());
        LONG upper = 0;
        // Dimension 2 holds the rows and its bound is inclusive: 1000 rows give 999, hence 5000
        // cells below. The 5 must match the field count in MakeRecordset.
        SafeArrayGetUBound(array, 2, &upper);
        VARIANT* cells = nullptr;
        SafeArrayAccessData(array, reinterpret_cast<void**>(&cells));
        const long count = (upper + 1) * 5;
        for (long i = 0; i < count; ++i)
            if (V_VT(&cells[i]) == VT_R8) sum += V_R8(&cells[i]);
        SafeArrayUnaccessData(array);
    }
    return CpuSeconds() - start;
}

const char* const kUsage = R"usage(Usage: bench_ado_block_read.exe

Block reading of 1,000,000 rows x 5 columns from an ADO recordset into the result,
against the same GetRows walk over the same blocks that only sums the doubles; both
pay for the recordset making its blocks, so the difference is the conversion. Ten
rounds of each; prints both processor times and their ratio. Writes no files. Built by
scripts/windows-test.sh and run by hand under Wine.

Options:
  -h, --help   this text, and nothing is run
)usage";

}  // namespace

int main(int argc, char** argv) {
    if (bench::AskedForHelp(argc, argv, kUsage)) return 0;
    if (argc > 1) bench::UsageError(std::string("unknown argument: ") + argv[1], kUsage);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    double sum = 0;
    // The process clock ticks in 10 ms or more: ten rounds each, added up.
    double best[2] = {0, 0};
    for (int round = 0; round < 10; ++round) {
        // Both entries are running totals over the rounds, and the printed ratio divides one total
        // by the other.
        best[0] += ReadIntoResult();
        best[1] += SumOnly(sum);
    }
    std::printf(
        "block read into the result: %.3f s CPU (10 rounds)\nsumming walk:               %.3f s "
        "CPU (10 rounds)\nratio %.2f (sum %.0f)\n",
        best[0], best[1], best[0] / best[1], sum);
    CoUninitialize();
    return 0;
}

// reference whole|blocked FILE: reads every swath, grid and SDS field that hdfraw exports and writes
// it to a file of its own, with no report and nothing else: the cost of the libraries' reads and of
// the writes alone. "whole" reads each field in one call; "blocked" in reads of whole slices of the
// first dimension of about 1 MiB (at least one slice), with the libraries' default caches.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <mfhdf.h>

#include <HdfEosDef.h>

namespace {

// Set once from argv[1]; when true, each field is read in blocks of whole first-dimension slices
// instead of in one call.
bool blocked = false;
// Numbers the output files field_0.dat, field_1.dat, … in read order; it advances for every field
// that reaches copy_field, even one whose file stays empty.
int file_number = 0;
// Shared by all fields: in blocked mode it only grows, so later fields reuse its capacity; in
// whole mode it is reassigned to each field's size.
std::vector<unsigned char> buffer;

// Splits the comma-separated name lists the inquiry calls return, dropping empty items, so "a,,b,"
// gives {"a","b"} and an empty list gives none.
std::vector<std::string> split(const char* list)
{
    std::vector<std::string> out;
    std::string item;
    for (const char* p = list;; ++p) {
        if (*p == ',' || *p == '\0') {
            if (!item.empty())
                out.push_back(item);
            item.clear();
            if (*p == '\0')
                return out;
        } else {
            item += *p;
        }
    }
}

// The output file is opened before any check, so a field with no data still leaves an empty file.
// slice is the bytes of one index of the first dimension: for an int16 field of 100×200×50 it is
// 2×200×50 = 20000 bytes.
template <typename Read>
void copy_field(int32 type, std::vector<int32> dims, Read read)
{
    std::FILE* out = std::fopen(("field_" + std::to_string(file_number++) + ".dat").c_str(), "wb");
    // A negative size from DFKNTsize is clamped to 0, which makes slice 0 and leaves the file
    // empty.
    const std::size_t element = static_cast<std::size_t>(std::max(DFKNTsize(type), 0));
    std::size_t slice = element;
    for (std::size_t i = 1; i < dims.size(); ++i)
        slice *= static_cast<std::size_t>(dims[i]);
    if (dims.empty() || slice == 0 || dims[0] == 0) {
        std::fclose(out);
        return;
    }
    // For the 20000-byte slice, 1048576 / 20000 gives 52 rows per read; a slice over 1 MiB gives a
    // quotient of 0, raised to 1 row.
    const int32 rows = blocked ? std::max<int32>(1, static_cast<int32>((1 << 20) / slice)) : dims[0];
    // Capped at dims[0], so a small field in blocked mode gets a buffer of its own size, not 1
    // MiB.
    const std::size_t bytes = slice * static_cast<std::size_t>(std::min(rows, dims[0]));
    if (buffer.size() < bytes || !blocked)
        buffer.assign(bytes, 0);
    // Both vectors start as the whole hyperslab; only their first entries move from read to read.
    std::vector<int32> start(dims.size(), 0), edge = dims;
    for (int32 row = 0; row < dims[0]; row += rows) {
        start[0] = row;
        edge[0] = std::min(rows, dims[0] - row);
        // A failed read ends this field, keeping the rows already written.
        if (!read(start.data(), edge.data(), buffer.data()))
            break;
        // Writes only the rows just read; in the example the reads are 52 and then 48 rows.
        std::fwrite(buffer.data(), 1, slice * static_cast<std::size_t>(edge[0]), out);
    }
    std::fclose(out);
}

using FieldInfo = intn (*)(int32, const char*, int32*, int32[], int32*, char*);
using ReadField = intn (*)(int32, const char*, int32[], int32[], int32[], VOIDP);

// Swaths and grids share this because their field-info and read functions have the same
// signatures. When the info call fails, no file is opened and file_number does not advance.
void copy_eos_field(int32 id, const std::string& field, FieldInfo info, ReadField read)
{
    int32 rank = 0, dims[H4_MAX_VAR_DIMS] = {}, type = 0;
    // Static, so 64 KiB stays off the stack; the dimension names it receives are not used.
    static char dimlist[65536];
    if (info(id, field.c_str(), &rank, dims, &type, dimlist) == FAIL)
        return;
    copy_field(type, std::vector<int32>(dims, dims + rank), [&](int32* start, int32* edge, void* data) {
        return read(id, field.c_str(), start, nullptr, edge, data) != FAIL;
    });
}

} // namespace

// Swaths, then grids, then SDS. Every swath and grid field name is recorded, so the SDS pass skips
// data sets by name alone. It returns 2 only on a usage error and 0 otherwise, whatever fails.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s whole|blocked FILE\n", argv[0]);
        return 2;
    }
    // Any mode other than "blocked" reads whole fields.
    blocked = std::strcmp(argv[1], "blocked") == 0;
    char* file = argv[2];
    std::set<std::string> written;
    int32 length = 0;

    // The first call passes no buffer and only learns the list's length; the extra byte holds the
    // terminator.
    if (SWinqswath(file, nullptr, &length) > 0) {
        std::string swaths(static_cast<std::size_t>(length) + 1, '\0');
        SWinqswath(file, swaths.data(), &length);
        const int32 fid = SWopen(file, DFACC_READ);
        for (const std::string& s : split(swaths.c_str())) {
            const int32 sw = SWattach(fid, s.c_str());
            // Geolocation fields first, then data fields, each sized by SWnentries before the list
            // is fetched.
            for (int32 entry : {HDFE_NENTGFLD, HDFE_NENTDFLD}) {
                int32 size = 0;
                SWnentries(sw, entry, &size);
                std::string list(static_cast<std::size_t>(size) + 1, '\0');
                (entry == HDFE_NENTGFLD ? SWinqgeofields : SWinqdatafields)(sw, list.data(), nullptr, nullptr);
                for (const std::string& f : split(list.c_str())) {
                    copy_eos_field(sw, f, SWfieldinfo, SWreadfield);
                    written.insert(f);
                }
            }
            SWdetach(sw);
        }
        SWclose(fid);
    }
    if (GDinqgrid(file, nullptr, &length) > 0) {
        std::string grids(static_cast<std::size_t>(length) + 1, '\0');
        GDinqgrid(file, grids.data(), &length);
        const int32 fid = GDopen(file, DFACC_READ);
        for (const std::string& g : split(grids.c_str())) {
            const int32 gd = GDattach(fid, const_cast<char*>(g.c_str()));
            int32 size = 0;
            GDnentries(gd, HDFE_NENTDFLD, &size);
            std::string list(static_cast<std::size_t>(size) + 1, '\0');
            GDinqfields(gd, list.data(), nullptr, nullptr);
            for (const std::string& f : split(list.c_str())) {
                copy_eos_field(gd, f, GDfieldinfo, GDreadfield);
                written.insert(f);
            }
            GDdetach(gd);
        }
        GDclose(fid);
    }
    const int32 sd = SDstart(file, DFACC_RDONLY);
    int32 count = 0, attributes = 0;
    if (sd != FAIL && SDfileinfo(sd, &count, &attributes) != FAIL)
        for (int32 i = 0; i < count; ++i) {
            const int32 id = SDselect(sd, i);
            char name[H4_MAX_NC_NAME + 1] = {};
            int32 rank = 0, dims[H4_MAX_VAR_DIMS] = {}, type = 0;
            // A data set is skipped if its name was already written as an EOS field.
            if (SDgetinfo(id, name, &rank, dims, &type, &attributes) != FAIL && !written.count(name))
                copy_field(type, std::vector<int32>(dims, dims + rank), [&](int32* start, int32* edge, void* data) {
                    return SDreaddata(id, start, nullptr, edge, data) != FAIL;
                });
            SDendaccess(id);
        }
    if (sd != FAIL)
        SDend(sd);
    return 0;
}

#include "passes/eos_field.h"

#include <algorithm>

namespace {

// The swath and grid interfaces define fields of at most this many dimensions (SDS limit).
constexpr std::size_t max_field_rank = 512;

// The field inquiry and read calls look a field up in the container's field list through fixed
// buffers of this size and abort the process on a longer name in that list, although such fields
// can be defined.
constexpr std::size_t max_readable_name = 128;

} // namespace

std::string inquiry_buffer(int32 strbufsize)
{
    return std::string(static_cast<std::size_t>(std::max<int32>(strbufsize, 0)) + 1, '\0');
}

std::vector<std::string> container_names(const std::function<int32(char* list, int32* length)>& inquire,
                                         int32& count)
{
    int32 length = 0;
    count = inquire(nullptr, &length);
    if (count == FAIL || count == 0)
        return {};
    std::string list = inquiry_buffer(length);
    inquire(list.data(), &length);
    std::vector<std::string> names = split_list(list.c_str());
    names.resize(std::min(names.size(), static_cast<std::size_t>(std::max<int32>(count, 0))));
    return names;
}

bool library_can_read(const std::vector<std::string>& fields)
{
    return std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return f.size() <= max_readable_name; });
}

std::size_t dimension_list_capacity(int32 dims_strbufsize)
{
    // A field names at most H4_MAX_VAR_DIMS dimensions, each one of the container's.
    const std::size_t longest = static_cast<std::size_t>(std::max<int32>(dims_strbufsize, 0)) + 1;
    return std::max<std::size_t>(2048, longest * H4_MAX_VAR_DIMS + 1);
}

void export_eos_field(RunState& run, const EosContainer& container, const std::string& field)
{
    const std::string file_name = output_file_name(container.prefix + container.name + "_" + field);
    const std::string read_failed = "read field " + field + " failed.\n";
    OutputFile file;
    if (container.creation == FileCreation::before_inquiry) {
        announce_field(run, file_name, field);
        file = create_output_file(file_name);
    }

    int32 rank = -1, number_type = 0;
    std::vector<int32> sizes(max_field_rank, 0);
    std::string dimlist(container.dimlist_capacity, '\0');
    const bool known = container.readable &&
                       container.field_info(container.id, field.c_str(), &rank, sizes.data(), &number_type,
                                            dimlist.data()) != FAIL &&
                       rank >= 0 && static_cast<std::size_t>(rank) <= max_field_rank;
    // The field stays listed whatever happens to it, so its data set is never exported under another name.
    append_written_field(run.written, field);
    if (!known) {
        // Nothing the inquiry left behind is used: no report, no file.
        std::fputs(read_failed.c_str(), run.out);
        if (file) {
            file.reset();
            std::remove(file_name.c_str());
        }
        run.field_failed = true;
        field_finished(run);
        return;
    }

    const std::vector<std::string> names = split_list(dimlist.c_str());
    std::vector<int32> dims(sizes.begin(), sizes.begin() + rank);
    sizes.resize(std::max(names.size(), dims.size()), 0);
    print_field_report(run.out, number_type, file_name, names, sizes);
    if (container.creation == FileCreation::after_report) {
        announce_field(run, file_name, field);
        file = create_output_file(file_name);
    }

    const int32 id = container.id;
    const ReadFieldCall read_field = container.read_field;
    write_output_file(run, std::move(file),
                      FieldValues{file_name, number_type, dims,
                                  [id, read_field, &field](int32* start, int32* edge, void* buffer) {
                                      return read_field(id, field.c_str(), start, nullptr, edge, buffer) != FAIL;
                                  },
                                  read_failed, "Allocate memory for field failed.\n",
                                  container.layout ? container.layout(id, field, dims) : BlockLayout{}});
}

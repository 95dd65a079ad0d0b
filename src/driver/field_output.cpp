/*
 * Writes one field's values into its .dat output file and prints the report that comes before it.
 * write_output_file joins the field's read call and a write call that seeks only when needed,
 * hands both to write_field_slices along with the run's shared block buffer, then closes the file.
 * A failed read or write removes the file and marks the run failed, while a failed allocation
 * throws FatalError. announce_field and field_finished bracket each field so that a watching
 * parent knows which file is in progress.
 */
#include <cstdio>

#include "driver/field_output.h"

void blanks_to_underscores(std::string& name)
{
    // Slashes and backslashes go too, so that the file always lands in the current directory.
    for (char& c : name)
        if (c == ' ' || c == '/' || c == '\\')
            c = '_';
}

// Example: "Band 1/QA" becomes "Band 1/QA.dat" and then "Band_1_QA.dat"; the added suffix holds
// none of the replaced characters.
std::string output_file_name(std::string stem)
{
    stem += ".dat";
    blanks_to_underscores(stem);
    return stem;
}

void print_field_report(std::FILE* out, int32 number_type, const std::string& file_name,
                        const std::vector<std::string>& names, const std::vector<int32>& sizes)
{
    const std::size_t n = names.size();
    // Each dimension is printed as name=size followed by ",", and the last one closes the list
    // with ")\n".
    std::fprintf(out, "\n %s  %s (", number_type_name(number_type), file_name.c_str());
    for (std::size_t i = 0; i < n; ++i)
        std::fprintf(out, "%s=%d%s", names[i].c_str(), static_cast<int>(sizes[i]), i + 1 < n ? "," : ")\n");
    std::fprintf(out, "  Data type: %s\n", number_type_description(number_type));
    std::fprintf(out, "  Number of Dimensions: %d\n", static_cast<int>(n));
    for (std::size_t i = 0; i < n; ++i)
        std::fprintf(out, "    Dim %d:  \"%s\" = %d\n", static_cast<int>(i + 1), names[i].c_str(),
                     static_cast<int>(sizes[i]));
}

OutputFile create_output_file(const std::string& file_name)
{
    // "wb" truncates any existing file of that name.
    OutputFile file(std::fopen(file_name.c_str(), "wb"));
    if (!file)
        throw FatalError{"open output file " + file_name + " failed.\n"};
    return file;
}

void announce_field(RunState& run, const std::string& file_name, const std::string& field)
{
    std::fflush(run.out);
    send_progress(run.progress, Progress::field, file_name, field);
}

void field_finished(RunState& run) { send_progress(run.progress, Progress::done); }

void write_output_file(RunState& run, OutputFile file, const FieldValues& field)
{
    std::FILE* f = file.get();
    std::uint64_t position = 0;
    // position is the byte just past the last write, so a block that continues the previous one is
    // written without a seek.
    const WriteCall write = [f, &position](std::uint64_t offset, const void* data, std::size_t bytes) {
        // Blocks of chunked data may reach the file out of order; sequential runs never seek.
        if (offset != position && fseeko(f, static_cast<off_t>(offset), SEEK_SET) != 0)
            return false;
        // Updated before fwrite; a short write still returns false, which ends the field.
        position = offset + bytes;
        return std::fwrite(data, 1, bytes, f) == bytes;
    };
    const ReadCall read = [&run, &field](int32* start, int32* edge, void* buffer) {
        if (run.before_read)
            run.before_read(field.file_name);
        const bool ok = field.read(start, edge, buffer);
        // One alive message per block read shows the watcher that the libraries are still making
        // progress.
        send_progress(run.progress, Progress::alive);
        return ok;
    };
    // The report reaches the terminal before the libraries get to work on the values.
    std::fflush(run.out);
    const SliceResult result = write_field_slices(field.number_type, field.dims, read, write, field.layout, run.buffer);
    // `file` still owns the handle here, so unwinding closes it through FileCloser.
    if (result == SliceResult::no_memory)
        throw FatalError{field.no_memory_message};  // the empty output file stays

    // Releasing the handle lets fclose's result be checked without the deleter closing it a second
    // time; a failed close counts as a failed write.
    const bool closed = std::fclose(file.release()) == 0;
    if (result == SliceResult::written && closed) {
        field_finished(run);
        return;
    }
    // Never leave a file behind whose bytes are not the field's values.
    if (result == SliceResult::read_failed)
        std::fputs(field.read_failed_message.c_str(), run.out);
    else
        std::fprintf(run.out, "write output file %s failed.\n", field.file_name.c_str());
    // The file is removed only after it is closed.
    std::remove(field.file_name.c_str());
    run.field_failed = true;
    // Sent on the failure path as well: it tells the parent that the announced file is gone.
    field_finished(run);
}

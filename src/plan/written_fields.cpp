#include "plan/written_fields.h"

void append_written_field(WrittenFields& list, const std::string& name)
{
    list.text += name;
    list.text += ',';
    list.entries.insert(name);
}

bool is_written_field(const WrittenFields& list, const std::string& name)
{
    if (list.text.empty())
        return false;
    // Entries never hold a ",", so a name with one matches none; the empty text after the
    // final "," is an entry of its own.
    return name.empty() || list.entries.count(name) != 0;
}

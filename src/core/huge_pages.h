// Large buffers in huge pages: on this kind of machine every first touch of a 4 KiB page costs a fault
// that takes longer than compressing the page.
#pragma once

#include <cstddef>
#include <string>

/// Gives `s` room for `n` bytes without changing its contents, the room over a few MiB asked for in
/// huge pages (the system's transparent huge pages, where it gives them to those that ask).
void reserve_huge(std::string& s, std::size_t n);

/// `s` resized to `n` bytes, its room from reserve_huge.
void resize_huge(std::string& s, std::size_t n);

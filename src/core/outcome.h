// What became of a planned file: the converter's answer and the parent's own verdicts.
#pragma once

#include <cstdint>

enum class Outcome : std::uint8_t {
    pending = 0,       // not converted yet
    written = 'w',     // complete under its final name
    open_failed = 'o', // its file could not be created: the run ends
    no_memory = 'm',   // no buffer for its values: the run ends
    read_failed = 'r', // the libraries could not deliver its values
    write_failed = 'f',// its bytes could not all be written
    crashed = 'c',     // the converting process died or made no progress while on it
    not_converted = 'n', // the run ended before it was reached
    referenced = 'i',  // --virtual: its values are referenced where the input stores them, not written
};

#pragma once

// Errors raised by the game configuration writers. The text of each is the
// message the window shows.

#include <stdexcept>
#include <string>

// "'%s' is not a valid integer value"
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "List index out of bounds (%d)"
class EListError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Floating point division by zero", "Invalid floating point operation"
class EMathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Cannot open file %s", "Cannot create file %s"
class EFileStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text as a signed decimal number that fits 32 bits: an optional sign and
// at least one digit, nothing else. Raises EConvertError otherwise.
int StrToInt(const std::string& text);

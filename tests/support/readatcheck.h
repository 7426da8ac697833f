#pragma once

// Reading a file by offset, the same on every platform: each call its part,
// from the file as it was when opened, while Read goes on where it was;
// threads may read one file at once.

#include "system/fileio.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace testenv {

// What a file for CheckReadAt holds when the reader opens it.
inline std::string ReadAtContent() {
    std::string data(300000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + i / 251);
    return data;
}

// reader: opened on a file holding ReadAtContent(), written to beyond its end since.
inline void CheckReadAt(platform::FileReader& reader) {
    const std::string data = ReadAtContent();
    char head[10], part[10];
    ASSERT_EQ(reader.Read(head, sizeof head), 10);
    ASSERT_EQ(reader.ReadAt(123456, part, sizeof part), 10);
    EXPECT_EQ(std::string(part, 10), data.substr(123456, 10));
    ASSERT_EQ(reader.Read(head, sizeof head), 10);
    EXPECT_EQ(std::string(head, 10), data.substr(10, 10)) << "Read moved by ReadAt";
    EXPECT_EQ(reader.ReadAt(data.size() - 4, part, sizeof part), 4) << "read beyond the end as opened";
    EXPECT_EQ(reader.ReadAt(data.size(), part, sizeof part), 0);
    EXPECT_EQ(reader.ReadAt(data.size() + 100, part, sizeof part), 0);

    std::string halves[2] = {std::string(data.size() / 2, '?'), std::string(data.size() / 2, '?')};
    std::thread second([&] { reader.ReadAt(data.size() / 2, halves[1].data(), halves[1].size()); });
    reader.ReadAt(0, halves[0].data(), halves[0].size());
    second.join();
    EXPECT_TRUE(halves[0] + halves[1] == data);
}

} // namespace testenv

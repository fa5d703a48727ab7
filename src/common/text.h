// Small text helpers shared by the readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace talmail {

bool contains(std::string_view text, std::string_view part);
// The text from `offset` on, empty when the text is shorter.
std::string_view from_offset(std::string_view text, std::size_t offset);
// Cuts `text` to the room of a fixed-size value.
void cut_to_room(std::string& text, std::size_t room);
// What the bytes from 128 up of a text are: letters of the board's code
// page, as the board's files hold them, or UTF-8 already, as talmailctl's
// tables hold them once converted from the code page.
enum class HighBytes { kBoardCodePage, kUtf8 };
// Shows text that came from a remote site safely on a terminal: control
// characters other than TAB in caret notation (ESC as ^[, DEL as ^?).  Bytes
// from 128 up (0x9B would be CSI to an 8-bit terminal) reach a UTF-8
// terminal as the letters they stand for (code page letters converted once,
// UTF-8 kept, a C1 control or a byte that is no UTF-8 as \xNN), any other
// terminal as \xNN, a pipe or a file as they are.
std::string caret(std::string_view text, dos::Terminal terminal,
                  HighBytes high = HighBytes::kBoardCodePage);
std::string caret(std::string_view text, HighBytes high = HighBytes::kBoardCodePage);
// A whole output of UTF-8 lines, as it may reach the terminal: on a terminal
// each line through caret(), its line end (LF or CR LF) kept; into a pipe
// or a file unchanged.
std::string shown_on_terminal(std::string_view output, dos::Terminal terminal);
// How many characters of UTF-8 `text` holds, so that columns line up by
// characters, not bytes; and `text` filled with blanks to `room` characters,
// at its right or (`right`) its left.
std::size_t utf8_width(std::string_view text);
std::string padded(std::string_view text, std::size_t room, bool right = false);

// The signed decimal number at the start of `text`, after white space; 0
// without digits.  Saturates instead of wrapping.
int64_t leading_number(std::string_view text);

// How many characters to insert, remove or replace, or neighbours to swap,
// to make `a` into `b`: "reprot" is one swap from "report".
std::size_t edit_distance(std::string_view a, std::string_view b);

}  // namespace talmail

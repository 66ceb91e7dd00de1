#pragma once
// The failures a user meets, each with the text that tells it in the user's
// language: the system and the libraries word theirs in the machine's
// language or in English, whatever language the user chose.
#include <cstddef>
#include <cstdint>

struct TFailureText {
    int code;
    int32_t textId;
};

// The text id of code among texts; -1 when it has no text of its own.
template <size_t N>
int32_t FailureTextId(int code, const TFailureText (&texts)[N]) {
    for (const TFailureText& t : texts)
        if (t.code == code) return t.textId;
    return -1;
}

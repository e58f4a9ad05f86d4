// Reading a large file once from start to end without building its tree, its schema checking it as it goes.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace dob::xml {

class Schema;

// For every element named `name` in the schema's namespace among the root's children, hands `onText` the text
// of its first child element named `child` in that namespace (code page 1250), or nothing when it has none.
// True when the whole file was read and is well-formed and valid against the schema. False when it cannot be
// read, is not well-formed or not valid, or holds a document type declaration: the texts handed so far may
// then be partial, and the caller loads the file as a Document to learn why.
bool readChildTexts(const std::filesystem::path& file, const Schema& schema, std::string_view name,
                    std::string_view child, const std::function<void(const std::string*)>& onText);

}  // namespace dob::xml

# cmake -DOUTPUT=file.cpp -DASSETS="a;b;c" -DFILES="/path/a;/path/b;/path/c" -P EmbedAssets.cmake
# Writes the files as byte arrays under the names ASSETS gives them, so merrow-server
# carries its page with it.
set(body "#include \"CompanionAssets.h\"\n\nnamespace {\n")
set(table "")
set(index 0)
foreach(asset IN LISTS ASSETS)
  list(GET FILES ${index} path)
  file(READ "${path}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const unsigned char asset${index}[] = {${bytes}};\n")
  string(APPEND table "    {\"${asset}\", std::string_view(reinterpret_cast<const char *>(asset${index}), sizeof(asset${index}))},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "} // namespace\n\nconst std::vector<CompanionAsset> &companionAssets()\n{\n"
  "    static const std::vector<CompanionAsset> assets = {\n${table}    };\n    return assets;\n}\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)

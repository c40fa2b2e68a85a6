/*
 * Lists the raw type catalogue, either as one JSON object or as plain text on standard output.
 * Both forms walk the groups and their entries in catalogue order and convert the UTF-16 names to
 * UTF-8 on the way out.
 */
#include "cli/types_command.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "cli/cli.h"
#include "cli/json_output.h"
#include "filetree/utf.h"
#include "raw/raw_type_catalogue.h"

namespace velmora::cli {

int RunTypes(const TypesOptions& options) {
  const auto& catalogue = RawTypeCatalogue::Instance();
  if (options.json) {
    nlohmann::ordered_json types = nlohmann::ordered_json::array();
    for (const auto& group : catalogue.Groups()) {
      for (const auto& entry : group.entries) {
        nlohmann::ordered_json extensions = nlohmann::ordered_json::array();
        for (const auto& e : ShownExtensions(entry)) extensions.push_back(Utf16ToUtf8(e));
        // The JSON list is flat, so each type carries its group's name as its category; the text
        // form prints that name once as a heading.
        types.push_back({{"type", entry.typeId},
                         {"extensions", extensions},
                         {"name", Utf16ToUtf8(entry.displayName)},
                         {"category", Utf16ToUtf8(group.name)}});
      }
    }
    return WriteJson("-", {{"types", types}}) ? EXIT_DONE : EXIT_DESTINATION;
  }
  for (const auto& group : catalogue.Groups()) {
    std::printf("%s:\n", Utf16ToUtf8(group.name).c_str());
    for (const auto& entry : group.entries) {
      std::string extensions;
      for (const auto& e : ShownExtensions(entry))
        extensions += (extensions.empty() ? "" : ",") + Utf16ToUtf8(e);
      // Extensions are padded to 16 columns to align the names; a longer list is not cut and
      // pushes its name right.
      std::printf("  %-16s %s\n", extensions.c_str(), Utf16ToUtf8(entry.displayName).c_str());
    }
  }
  return EXIT_DONE;
}

}  // namespace velmora::cli

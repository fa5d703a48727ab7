/*
 * Ties a command's --charset to the converter for its report fields: the parser fills the name,
 * and field_text later opens the iconv conversion to UTF-8 from it.
 */
#include "ctl/charset_option.h"

#include <utility>

#include "platform/charset.h"

namespace talmail::ctl {

void add_charset_option(CLI::App& command, std::string& charset, std::string_view whose) {
  command
      .add_option("--charset", charset,
                  "the code page of the " + std::string(whose) +
                      " bytes (any name iconv knows; \"none\" passes bytes through); the output "
                      "is UTF-8")
      ->type_name("NAME")
      ->capture_default_str();
}

std::optional<Failure> field_text(std::string_view command, const std::string& charset,
                                  report::FieldText& text) {
  // "none" leaves `text` as the caller made it, so nothing is converted and no failure can arise
  // here.
  if (charset == "none") return std::nullopt;
  std::optional<dos::Recoder> recoder = dos::Recoder::open(charset, "UTF-8");
  if (!recoder) {
    return Failure{kBadUsage, std::string(command) + ": --charset: no conversion from " + charset};
  }
  text = report::FieldText(std::move(*recoder));
  return std::nullopt;
}

}  // namespace talmail::ctl

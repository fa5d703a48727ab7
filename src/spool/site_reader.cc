#include "spool/site_reader.h"

#include <cerrno>

#include "platform/console.h"
#include "platform/find.h"

namespace talmail {
namespace {

class BoardSiteReader : public SiteReader {
 public:
  explicit BoardSiteReader(const ReadOptions& options) : options_(options) {}

  std::vector<std::string> execute_files(int& error) override {
    std::vector<std::string> names;
    dos::ffblk block;
    int done = dos::findfirst("*.x", block, 0);
    if (done != 0 && dos::last_error() != ENOENT) error = dos::last_error();
    for (; done == 0; done = dos::findnext(block))
      names.push_back(block.ff_name);
    return names;
  }

  ExecuteFileReading read_execute_file(std::string_view name) override {
    return talmail::read_execute_file(name, options_.local_names);
  }

  // The data files are listed at the first mail job that asks for one: a
  // site of news alone is never searched for them.
  DataFileSearch find_data_file(std::string_view fragment) override {
    DataFileSearch search;
    if (!data_files_.loaded() && !data_files_.load()) search.search_error = dos::last_error();
    std::size_t match = talmail::find_data_file(fragment, data_files_);
    search.passed_over = match;
    if (match < data_files_.size()) search.name = data_files_.name(match);
    return search;
  }

  DataFileReading read_data_file(const std::string& name) override {
    return talmail::read_data_file(name, options_.body_only);
  }

 private:
  const ReadOptions& options_;
  DataFileIndex data_files_;
};

}  // namespace

std::unique_ptr<SiteReader> BoardSpoolLayout::site_reader() const {
  return std::make_unique<BoardSiteReader>(options_);
}

}  // namespace talmail

// Runs generate_from_spec's pipeline on a configuration file, for the corpus
// suite: every "cli-output" line is printed as a JSON line, then one last line
// "RESULT {...}" or "ERROR text". Exit status 0 on success, 1 on a failed
// generation, 2 on a configuration the reader refuses.
//
//   generate_spec_driver CONFIG.json
#include <csignal>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include "common/http_client.h"
#include "generate_spec/pipeline.h"
#include "generate_spec/spec_records.h"

namespace {

class PrintingHandle : public quillory::AppHandleImpl {
 public:
  void emit(const std::string& event, const quillory::json& payload) override {
    if (event != "cli-output") return;
    std::lock_guard<std::mutex> g(m_);
    std::cout << payload.dump(-1, ' ', false, quillory::json::error_handler_t::replace) << "\n" << std::flush;
  }
  void emit_to(const std::string&, const std::string& event, const quillory::json& payload) override {
    emit(event, payload);
  }
  void post(std::function<void()> fn) override { fn(); }
  void eval_in_page(const std::string&) override {}
  void focus_main_window() override {}

 private:
  std::mutex m_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace quillory;
  if (argc != 2) {
    std::cerr << "usage: generate_spec_driver CONFIG.json\n";
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);
  http_global_init();
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  json value = json::parse(text.str(), nullptr, false);
  if (value.is_discarded()) {
    std::cout << "ERROR invalid JSON in " << argv[1] << "\n";
    return 2;
  }
  auto config = generate_spec::read_generation_config(value);
  if (!config.ok()) {
    std::cout << "ERROR " << config.error() << "\n";
    return 2;
  }
  auto result = generate_spec::generate_project_from_spec(std::make_shared<PrintingHandle>(), config.value());
  if (!result.ok()) {
    std::cout << "ERROR " << result.error() << "\n";
    return 1;
  }
  std::cout << "RESULT " << result.value().dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
  return 0;
}

// The application-module edits as plain text, and the file errors.
#include "generate_spec/app_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "golden.h"

namespace quillory::generate_spec {
namespace {

// Checks how the application module's source is edited: the calculator example's import and list
// entry go out, and each generated module gets an import line and a place at the end of the
// imports list. One test compares whole texts from the pure text function; the other takes a real
// file through its error cases and one successful update. This constant includes its line feed,
// because the edit removes the whole line.
const std::string kCalcImport = "import { CalculatorModule } from './modules/calculator/calculator.module.js';\n";

// The list goes between the brackets unchanged, so each case controls the position, commas and
// spaces around the example.
std::string app(const std::string& list) {
  return "import { Module } from '@ferrowyn/core';\n" + kCalcImport + "\n@Module({\n  name: 'app',\n  imports: [" +
         list + "],\n})\nexport class AppModule {}\n";
}

TEST(AppModule, TextEdits) {
  const std::vector<ModuleRecord> two{{"users", "Users"}, {"orders", "Orders"}};
  const std::vector<ModuleRecord> one{{"users", "Users"}};
  const std::string imports =
      "import { UsersModule } from './modules/users/users.module.js';\n"
      "import { OrdersModule } from './modules/orders/orders.module.js';\n";
  const std::string head = "import { Module } from '@ferrowyn/core';\n";
  struct Row {
    const char* what;
    std::string in;
    std::vector<ModuleRecord> modules;
    std::string out;
  };
  // The expected spacing follows from what the removal leaves. "CalculatorModule, ConfigModule"
  // loses the name and its comma, so " ConfigModule" keeps its space and the new name follows
  // after a comma on its own line. An emptied list takes the first name directly, and a list
  // already ending in a comma gets no second one.
  const Row rows[] = {
      {"example alone", app("CalculatorModule"), two,
       head + imports +
           "\n@Module({\n  name: 'app',\n  imports: [UsersModule,\n    OrdersModule],\n})\nexport class AppModule "
           "{}\n"},
      {"example after another", app("ConfigModule, CalculatorModule"), one,
       head + "import { UsersModule } from './modules/users/users.module.js';\n" +
           "\n@Module({\n  name: 'app',\n  imports: [ConfigModule,\n    UsersModule],\n})\nexport class AppModule "
           "{}\n"},
      {"example first of two", app("CalculatorModule, ConfigModule"), one,
       head + "import { UsersModule } from './modules/users/users.module.js';\n" +
           "\n@Module({\n  name: 'app',\n  imports: [ ConfigModule,\n    UsersModule],\n})\nexport class AppModule "
           "{}\n"},
      {"no modules",
       app("CalculatorModule"),
       {},
       head + "\n@Module({\n  name: 'app',\n  imports: [],\n})\nexport class AppModule {}\n"},
      {"multi-line list", "import x from 'y';\nconst m = { imports: [\n    A,\n  ] };\n", one,
       "import x from 'y';\nimport { UsersModule } from './modules/users/users.module.js';\n"
       "const m = { imports: [\n    A,\n  UsersModule] };\n"},
      {"last import without line feed", "const m = { imports: [A] };\nimport x from 'y';", one,
       "const m = { imports: [A,\n    UsersModule] };\nimport x from 'y';"},
      {"no anchors", "export const x = 1;\n", two, "export const x = 1;\n"},
      {"empty list before the bracket", "import a from 'b';\nimports: []", one,
       "import a from 'b';\nimport { UsersModule } from './modules/users/users.module.js';\nimports: [UsersModule]"},
  };
  for (const Row& r : rows) EXPECT_EQ(updated_app_module_text(r.in, r.modules), r.out) << r.what;

  // A second run adds the same lines again.
  std::string once = updated_app_module_text(app("CalculatorModule"), one);
  // The list now holds UsersModule and is no longer empty, so the repeated name follows a comma on
  // a new line.
  std::string twice = updated_app_module_text(once, one);
  EXPECT_NE(twice.find("imports: [UsersModule,\n    UsersModule]"), std::string::npos) << twice;
}

TEST(AppModule, FileErrors) {
  namespace fs = std::filesystem;
  // The process id keeps parallel runs apart, and the removal clears anything left under the same
  // name.
  fs::path dir = fs::temp_directory_path() / ("quillory-appmod-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "src");
  auto r = update_app_module(dir.string(), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "src/app.module.ts not found");

  // A folder under the file's name gets past the existence check and fails only when read, with
  // error 21.
  fs::create_directories(dir / "src" / "app.module.ts");
  r = update_app_module(dir.string(), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to read app.module.ts: Is a directory (os error 21)");
  // The folder must go before a file can be created under that name.
  fs::remove_all(dir / "src" / "app.module.ts");

  { std::ofstream(dir / "src" / "app.module.ts") << "import a from 'b';\n\xff"; }
  // The byte 0xff can't occur in valid UTF-8, so the content is refused after a successful read.
  r = update_app_module(dir.string(), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to read app.module.ts: stream did not contain valid UTF-8");

  { std::ofstream(dir / "src" / "app.module.ts") << app("CalculatorModule"); }
  ASSERT_TRUE(update_app_module(dir.string(), {{"users", "Users"}}).ok());
  EXPECT_NE(testing::read_all((dir / "src" / "app.module.ts").string()).find("imports: [UsersModule]"),
            std::string::npos);
  // Root is not bound by permission bits, so the case runs only for other users. Mode 0444 still
  // allows reading, so the error comes from the write.
  if (::geteuid() != 0) {
    ::chmod((dir / "src" / "app.module.ts").c_str(), 0444);
    r = update_app_module(dir.string(), {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed to update app.module.ts: Permission denied (os error 13)");
  }
  // Deleting depends on the folder's permissions, so the read-only file is no obstacle.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quillory::generate_spec

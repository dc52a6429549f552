#include "console/php/PhpScriptEngine.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include <sapi/embed/php_embed.h>
#include <zend_exceptions.h>

namespace {

// What the running request writes into; touched on the engine's thread only.
TScriptResult* current = nullptr;

size_t WriteOutput(const char* text, size_t length) {
  if (current) {
    const std::size_t room = kScriptOutputLimit - std::min(kScriptOutputLimit, current->Output.size());
    current->Output.append(text, std::min(room, length));
  }
  return length;  // the program never sees a short write
}

void DropLogMessage(const char*, int) {}

std::string ScalarText(zval* value, bool& scalar) {
  scalar = true;
  switch (Z_TYPE_P(value)) {
    case IS_STRING:
      return std::string(Z_STRVAL_P(value), Z_STRLEN_P(value));
    case IS_LONG:
    case IS_DOUBLE:
    case IS_TRUE:
    case IS_FALSE:
    case IS_NULL: {
      zend_string* text = zval_get_string(value);
      std::string out(ZSTR_VAL(text), ZSTR_LEN(text));
      zend_string_release(text);
      return out;
    }
    default:
      scalar = false;
      return {};
  }
}

ZEND_BEGIN_ARG_INFO_EX(wizard_function_arginfo, 0, 0, 0)
ZEND_ARG_INFO(0, action)
ZEND_ARG_INFO(0, argument)
ZEND_END_ARG_INFO()

// wizard_function(action, argument): noted for the console; always true.
ZEND_FUNCTION(wizard_function) {
  zval* action = nullptr;
  zval* argument = nullptr;
  if (zend_parse_parameters(ZEND_NUM_ARGS(), "|zz", &action, &argument) == FAILURE) RETURN_THROWS();
  if (current) {
    bool scalar = false;
    std::string a = action ? ScalarText(action, scalar) : std::string();
    std::string b = argument ? ScalarText(argument, scalar) : std::string();
    if (current->Calls.size() < 10000) current->Calls.emplace_back(std::move(a), std::move(b));
  }
  RETURN_TRUE;
}

const zend_function_entry wizard_functions[] = {
    ZEND_FE(wizard_function, wizard_function_arginfo) ZEND_FE_END};

zend_module_entry wizard_module = {
    STANDARD_MODULE_HEADER, "wizard_library", wizard_functions, nullptr, nullptr, nullptr, nullptr, nullptr,
    "1.0", STANDARD_MODULE_PROPERTIES};

// The program text, read by the engine's scanner as if from a file.
struct TMemoryScript {
  const std::string* code;
  std::size_t at;
};

ssize_t ReadScript(void* handle, char* buffer, size_t length) {
  auto* script = static_cast<TMemoryScript*>(handle);
  const std::size_t n = std::min(length, script->code->size() - script->at);
  std::memcpy(buffer, script->code->data() + script->at, n);
  script->at += n;
  return static_cast<ssize_t>(n);
}

size_t ScriptSize(void* handle) { return static_cast<TMemoryScript*>(handle)->code->size(); }

void CloseScript(void*) {}

void SetIni(const char* name, const std::string& value) {
  zend_string* key = zend_string_init(name, std::strlen(name), 0);
  zend_alter_ini_entry_chars(key, value.data(), value.size(), ZEND_INI_USER, ZEND_INI_STAGE_RUNTIME);
  zend_string_release(key);
}

// The program's run, in a frame of its own that holds nothing with a
// destructor: a fatal error leaves it by a long jump.
__attribute__((noinline)) void Execute(zend_file_handle* file) {
  zend_first_try { php_execute_script(file); }
  zend_end_try();
}

class TPhpScriptEngine final : public IScriptEngine {
 public:
  TPhpScriptEngine() : thread_([this] { Loop(); }) {}

  void Configure(const std::string& iniFolder) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!started_) iniFolder_ = iniFolder;
  }

  TScriptResult Run(const TScriptRequest& request) override {
    std::packaged_task<TScriptResult()> task([this, &request] { return RunHere(request); });
    std::future<TScriptResult> result = task.get_future();
    {
      std::lock_guard<std::mutex> hold(lock_);
      queue_.push_back(std::move(task));
    }
    wake_.notify_one();
    return result.get();
  }

 private:
  void Loop() {
    for (;;) {
      std::packaged_task<TScriptResult()> task;
      {
        std::unique_lock<std::mutex> hold(lock_);
        wake_.wait(hold, [this] { return !queue_.empty(); });
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }

  bool Start(std::string& error) {
    std::string folder;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (started_) return startedOk_;
      started_ = true;
      folder = iniFolder_;
    }
    php_embed_module.ub_write = WriteOutput;
    php_embed_module.log_message = DropLogMessage;
    // The engine reads the php.ini of its own folder and nothing else: no
    // php.ini of the working folder, and not the system's configuration
    // folder, whose extensions the console does not need in its process
    // (and which a sanitized build cannot load).
    php_embed_module.php_ini_ignore_cwd = 1;
    if (folder.empty()) {
      php_embed_module.php_ini_ignore = 1;
    } else {
      iniPath_ = folder;
      php_embed_module.php_ini_path_override = iniPath_.data();
    }
    setenv("PHP_INI_SCAN_DIR", "", 0);
    static char name[] = "console";
    static char* argv[] = {name, nullptr};
    if (php_embed_init(1, argv) != SUCCESS) {
      error = "The PHP engine could not be started.";
      return false;
    }
    // The embed start-up opens a request of its own; every run opens a new one.
    php_request_shutdown(nullptr);
    if (zend_startup_module(&wizard_module) != SUCCESS) {
      error = "The wizard function could not be registered.";
      return false;
    }
    startedOk_ = true;
    return true;
  }

  TScriptResult RunHere(const TScriptRequest& request) {
    TScriptResult result;
    if (!Start(result.Error)) {
      if (result.Error.empty()) result.Error = "The PHP engine is not available.";
      return result;
    }
    if (php_request_startup() != SUCCESS) {
      result.Error = "The PHP engine could not start a request.";
      php_request_shutdown(nullptr);
      return result;
    }
    current = &result;
    result.Ran = true;
    SG(headers_sent) = 1;
    SG(request_info).no_headers = 1;
    TMemoryScript script{&request.Code, 0};
    SetIni("display_errors", "1");
    SetIni("html_errors", "1");
    SetIni("log_errors", "0");
    SetIni("include_path", request.IncludeFolder.empty() ? std::string(".") : request.IncludeFolder);
    SetIni("max_execution_time", std::to_string(std::max(1, request.TimeLimitSeconds)));
    for (const auto& [name, value] : request.Variables) {
      if (!IsSafeScriptVariableName(name)) continue;
      zval text;
      ZVAL_STRINGL(&text, value.data(), value.size());
      zend_hash_str_update(&EG(symbol_table), name.data(), name.size(), &text);
    }
    zend_file_handle file;
    zend_stream_init_filename(&file, request.ScriptPath.c_str());
    file.type = ZEND_HANDLE_STREAM;
    file.handle.stream.handle = &script;
    file.handle.stream.isatty = 0;
    file.handle.stream.reader = ReadScript;
    file.handle.stream.fsizer = ScriptSize;
    file.handle.stream.closer = CloseScript;
    file.primary_script = true;
    Execute(&file);
    zend_destroy_file_handle(&file);
    // The global variables stay until the request ends, also after a fatal
    // error; a top-level variable may still point into the program's frame.
    for (const std::string& name : request.ReadBack) {
      zval* value = zend_hash_str_find(&EG(symbol_table), name.data(), name.size());
      if (value && Z_TYPE_P(value) == IS_INDIRECT) value = Z_INDIRECT_P(value);
      if (!value || Z_TYPE_P(value) == IS_UNDEF) continue;
      ZVAL_DEREF(value);
      bool scalar = false;
      std::string text = ScalarText(value, scalar);
      if (scalar) result.Variables[name] = std::move(text);
    }
    php_request_shutdown(nullptr);
    current = nullptr;
    return result;
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<TScriptResult()>> queue_;
  bool started_ = false;
  bool startedOk_ = false;
  std::string iniFolder_;
  std::string iniPath_;
  std::thread thread_;
};

TPhpScriptEngine& Engine() {
  // Lives until the process ends: the engine's thread waits for work to the
  // last moment, and the embedded runtime is never stopped.
  static TPhpScriptEngine* engine = [] {
    auto* made = new TPhpScriptEngine;
    return made;
  }();
  return *engine;
}

}  // namespace

IScriptEngine& PhpScriptEngine() { return Engine(); }

void ConfigurePhpScriptEngine(const std::string& iniFolder) { Engine().Configure(iniFolder); }

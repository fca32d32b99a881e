#pragma once
// Where a message was logged, captured at compile time through a default argument, and the
// categories derived from it.
//
// With std::source_location (g++) the function name is fully qualified
// ("void framework::crosspromo::AdQueue::Advance(int)"), which gives the category
// "framework.crosspromo.AdQueue.Advance". Compilers without it (clang 14, used by the sanitizer and
// fuzz builds) only give the bare function name; the namespace and class then come from the file
// path under the source tree, which matches as long as the folder-per-namespace and
// file-per-class conventions are kept (framework/crosspromo/AdQueue.cpp).
#if __has_include(<source_location>)
#include <source_location>
#endif
#include <string>
#include <string_view>

namespace framework::logging {

struct CallSite {
  const char* function = "";
  const char* file = "";

  constexpr CallSite() = default;
  constexpr CallSite(const char* functionName, const char* fileName)
      : function(functionName), file(fileName) {}
#if defined(__cpp_lib_source_location)
  constexpr CallSite(const std::source_location& location)  // NOLINT: converting is the point
      : function(location.function_name()), file(location.file_name()) {}
#endif
};

// The longest category of a call site: "namespace.Class.Method" (its dotted prefixes are the other
// categories), just "Class" for a class outside any namespace, empty when nothing can be told.
std::string CategoryOf(const CallSite& site);

// True when `category` is one of the dotted prefixes of `longest` (or all of it).
bool HasCategory(std::string_view longest, std::string_view category);

}  // namespace framework::logging

// The default argument that captures the caller's location. It must be the default argument itself
// (not nested in another call) for the compiler to fill in the caller's location.
#if defined(__cpp_lib_source_location)
#define FRAMEWORK_LOG_CALL_SITE ::std::source_location::current()
#else
#define FRAMEWORK_LOG_CALL_SITE ::framework::logging::CallSite(__builtin_FUNCTION(), __builtin_FILE())
#endif

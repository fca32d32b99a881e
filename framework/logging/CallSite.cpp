/*
 * Derives a dotted category from a captured call site. CategoryOf picks one of two routes: a full
 * signature is parsed for its qualified name, while a bare function name is combined with the
 * file's path. Both routes collect name parts and join them with dots, and HasCategory then tests
 * such a name against a shorter prefix.
 */
#include "framework/logging/CallSite.h"

#include <vector>

#ifndef ROADSIDE_SOURCE_DIR
#define ROADSIDE_SOURCE_DIR ""
#endif

namespace framework::logging {
namespace {

std::string Join(const std::vector<std::string_view>& parts) {
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out += '.';
    out += p;
  }
  return out;
}

// "void framework::crosspromo::AdQueue::Advance(int) const" → framework.crosspromo.AdQueue.Advance
std::string FromSignature(std::string_view fn) {
  // The template argument list that g++ appends can itself hold parentheses and spaces, which
  // would mislead the backward scans below.
  if (auto with = fn.find(" [with "); with != std::string_view::npos) fn = fn.substr(0, with);
  // A lambda counts as part of the function it is written in.
  if (auto lambda = fn.find("::<lambda"); lambda != std::string_view::npos) fn = fn.substr(0, lambda);
  const auto close = fn.rfind(')');
  if (close == std::string_view::npos) return {};
  int depth = 0;
  std::size_t open = close + 1;
  // Walks back from the last ')' to its matching '(', so a parameter such as "void (*)(int)" stays
  // inside the list and a trailing "const" is ignored. Without a match, open stays at close + 1
  // and the result is empty.
  for (std::size_t i = close + 1; i-- > 0;) {
    if (fn[i] == ')') ++depth;
    if (fn[i] == '(' && --depth == 0) {
      open = i;
      break;
    }
  }
  if (open > close) return {};
  std::string_view head = fn.substr(0, open);
  // The qualified name is the last space-separated token outside template brackets.
  std::size_t start = 0;
  depth = 0;
  // Reading backwards, '>' opens a bracket level and '<' closes it, so the space in "Map<int,
  // char>::Get" does not end the name. A constructor has no return type, so start stays 0.
  for (std::size_t i = head.size(); i-- > 0;) {
    const char c = head[i];
    if (c == '>') ++depth;
    if (c == '<' && --depth < 0) return {};
    if (c == ' ' && depth == 0) {
      start = i + 1;
      break;
    }
  }
  const std::string_view name = head.substr(start);
  std::vector<std::string_view> parts;
  depth = 0;
  std::size_t partStart = 0;
  auto push = [&](std::size_t end) {
    std::string_view part = name.substr(partStart, end - partStart);
    // Drops template arguments, "Queue<int>" becoming "Queue"; a part that begins with '<' is kept
    // whole.
    if (auto angle = part.find('<'); angle != std::string_view::npos && angle > 0)
      part = part.substr(0, angle);
    if (!part.empty() && part != "{anonymous}") parts.push_back(part);
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<') ++depth;
    if (name[i] == '>') --depth;
    if (depth == 0 && name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
      push(i);
      partStart = i + 2;
      ++i;
    }
  }
  push(name.size());
  // A class outside any namespace has only its own name as category (no method part).
  if (parts.size() == 2) return std::string(parts[0]);
  return Join(parts);
}

// Namespace and class from the file's place in the source tree, method from the bare name.
std::string FromFile(std::string_view file, std::string_view function) {
  const std::string_view root = ROADSIDE_SOURCE_DIR;
  // The '/' test keeps a root of "/src/game" from matching "/src/game2/Main.cpp".
  if (!root.empty() && file.starts_with(root) && file.size() > root.size() && file[root.size()] == '/') {
    file.remove_prefix(root.size() + 1);
  } else if (file.starts_with('/')) {
    file = file.substr(file.rfind('/') + 1);  // outside the tree: only the file name tells anything
  }
  while (file.starts_with("./") || file.starts_with("../"))
    file.remove_prefix(file.find('/') + 1);
  // A dot counts as an extension only after the last slash, so "v1.2/Main" keeps its full name.
  if (auto slash = file.rfind('/'), dot = file.rfind('.');
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    file = file.substr(0, dot);
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start <= file.size();) {
    auto slash = file.find('/', start);
    if (slash == std::string_view::npos) slash = file.size();
    if (slash > start) parts.push_back(file.substr(start, slash - start));
    start = slash + 1;
  }
  if (parts.empty()) return {};
  // A file without a folder yields its name alone, matching the form FromSignature gives a class
  // outside any namespace.
  if (parts.size() == 1) return std::string(parts[0]);
  if (!function.empty()) parts.push_back(function);
  return Join(parts);
}

}  // namespace

std::string CategoryOf(const CallSite& site) {
  const std::string_view function = site.function ? site.function : "";
  // A parenthesis marks a full signature, except in the bare name "operator()" of a lambda, which
  // has to go by file.
  if (function.find('(') != std::string_view::npos && function.find("operator()") != 0)
    return FromSignature(function);
  return FromFile(site.file ? site.file : "", function);
}

// A match must end at a dot or at the end of the name: "framework.log" does not cover
// "framework.logging". An empty category matches nothing.
bool HasCategory(std::string_view longest, std::string_view category) {
  return !category.empty() && longest.starts_with(category) &&
         (longest.size() == category.size() || longest[category.size()] == '.');
}

}  // namespace framework::logging

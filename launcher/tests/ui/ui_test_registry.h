/*
 * Static objects made by the macro add a name and a factory to one shared list before main() walks
 * it.
 */
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// Test classes register themselves here so that one executable holds them all.
struct UiTestEntry {
  const char* name;
  std::function<std::unique_ptr<QObject>()> make;
};

// Built on first use, so registrations work whatever order the source files' statics are
// initialised in.
inline std::vector<UiTestEntry>& uiTestRegistry() {
  static std::vector<UiTestEntry> entries;
  return entries;
}

struct UiTestRegistration {
  UiTestRegistration(const char* name, std::function<std::unique_ptr<QObject>()> make) {
    uiTestRegistry().push_back({name, std::move(make)});
  }
};

#define UI_TEST_CLASS(Class)                                   \
  static const UiTestRegistration registration_##Class(#Class, \
                                                       [] { return std::make_unique<Class>(); })

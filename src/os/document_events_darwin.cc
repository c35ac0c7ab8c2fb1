// Documents handed over by the Finder, received through AppKit.
//
// Launch Services starts the bundle's executable with no document among its
// arguments and delivers the documents as "open documents" Apple events,
// which NSApplication turns into application:openURLs: messages to its
// delegate. So this file runs AppKit's event loop by hand, with a delegate
// class made at run time, for as long as the caller waits.
//
// There are no framework headers to compile against, only the Objective-C
// runtime's C interface: libobjc and AppKit are loaded when documents are
// first awaited, and every message goes through objc_msgSend called as a
// function of the method's exact C type. This is the only file that speaks
// to AppKit.
#include <dlfcn.h>
#include <objc/runtime.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "os/document_events.h"
#include "os/exe_path.h"
#include "os/library.h"

namespace fsw {

namespace {

constexpr char kObjcLibrary[] = "/usr/lib/libobjc.A.dylib";
constexpr char kAppKit[] = "/System/Library/Frameworks/AppKit.framework/AppKit";
constexpr char kDelegateClass[] = "FolioswitchDocumentReceiver";

// NSApplicationActivationPolicyAccessory: no Dock icon and no menu bar, set
// here because the bundle's property list does not say so.
constexpr long kActivationPolicyAccessory = 1;
// NSEventMaskAny.
constexpr unsigned long long kAnyEvent = ~0ULL;

// The runtime's functions, looked up in libobjc.
struct Runtime {
  decltype(&::objc_getClass) objc_getClass;
  decltype(&::sel_registerName) sel_registerName;
  decltype(&::objc_allocateClassPair) objc_allocateClassPair;
  decltype(&::objc_registerClassPair) objc_registerClassPair;
  decltype(&::class_addMethod) class_addMethod;
  void* objc_msgSend;
};

Runtime runtime;

Error LoadRuntime() {
  if (runtime.objc_msgSend) return Error();
  Library library;
  if (Error err = OpenLibrary(kObjcLibrary, &library)) return err;
  const char* missing = nullptr;
#define FSW_LOOKUP(name)                                                \
  if (!missing && !LookupFunction(library.get(), #name, &runtime.name)) \
    missing = #name;
  FSW_LOOKUP(objc_getClass)
  FSW_LOOKUP(sel_registerName)
  FSW_LOOKUP(objc_allocateClassPair)
  FSW_LOOKUP(objc_registerClassPair)
  FSW_LOOKUP(class_addMethod)
  FSW_LOOKUP(objc_msgSend)
#undef FSW_LOOKUP
  if (missing) {
    runtime = Runtime();
    return MissingSymbol(kObjcLibrary, missing);
  }
  // Its functions are used until the end, and the classes made through them
  // live in it.
  KeepLoaded(std::move(library));
  return Error();
}

// [receiver selector args...], where R and Args are the method's C types.
template <typename R, typename... Args>
R Send(id receiver, const char* selector, Args... args) {
  using Method = R (*)(id, SEL, Args...);
  return reinterpret_cast<Method>(runtime.objc_msgSend)(
      receiver, runtime.sel_registerName(selector), args...);
}

id ClassNamed(const char* name) {
  return reinterpret_cast<id>(runtime.objc_getClass(name));
}

// An autorelease pool for one scope: AppKit hands back autoreleased objects.
class AutoreleasePool {
 public:
  AutoreleasePool()
      : pool_(Send<id>(Send<id>(ClassNamed("NSAutoreleasePool"), "alloc"),
                       "init")) {}
  ~AutoreleasePool() { Send<void>(pool_, "drain"); }
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;

 private:
  id pool_;
};

class AppKitDocumentEvents;

// The one receiver of this process; the delegate's methods are plain
// functions and find it here.
AppKitDocumentEvents* receiver = nullptr;

class AppKitDocumentEvents : public DocumentEvents {
 public:
  ~AppKitDocumentEvents() override {
    if (receiver == this) receiver = nullptr;
  }

  Error Start();

  void Look(Clock::time_point until,
            std::deque<std::string>* documents) override;

  // -[delegate application:openURLs:]: takes the paths of the file URLs.
  static void OpenUrls(id, SEL, id, id urls);

 private:
  id app_ = nullptr;
  id runLoopMode_ = nullptr;  // NSDefaultRunLoopMode
  std::deque<std::string> received_;
};

void AppKitDocumentEvents::OpenUrls(id, SEL, id, id urls) {
  unsigned long count = Send<unsigned long>(urls, "count");
  for (unsigned long i = 0; i < count; ++i) {
    id url = Send<id>(urls, "objectAtIndex:", i);
    if (!Send<BOOL>(url, "isFileURL")) continue;
    const char* path = Send<const char*>(url, "fileSystemRepresentation");
    if (path && receiver) receiver->received_.emplace_back(path);
  }
}

Error AppKitDocumentEvents::Start() {
  if (Error err = LoadRuntime()) return err;
  Library appKit;
  if (Error err = OpenLibrary(kAppKit, &appKit)) return err;
  for (const char* name :
       {"NSObject", "NSApplication", "NSDate", "NSAutoreleasePool"}) {
    if (!runtime.objc_getClass(name)) {
      return Error::New(std::string("no class ") + name);
    }
  }
  // Foundation's, loaded with AppKit.
  id* mode = static_cast<id*>(dlsym(appKit.get(), "NSDefaultRunLoopMode"));
  if (!mode || !*mode) return Error::New("no NSDefaultRunLoopMode");
  runLoopMode_ = *mode;

  Class delegateClass = runtime.objc_getClass(kDelegateClass);
  if (!delegateClass) {
    delegateClass = runtime.objc_allocateClassPair(
        runtime.objc_getClass("NSObject"), kDelegateClass, 0);
    if (!delegateClass) {
      return Error::New(std::string("cannot make class ") + kDelegateClass);
    }
    runtime.class_addMethod(delegateClass,
                            runtime.sel_registerName("application:openURLs:"),
                            reinterpret_cast<IMP>(&OpenUrls), "v@:@@");
    runtime.objc_registerClassPair(delegateClass);
  }

  AutoreleasePool pool;
  receiver = this;
  // Kept for the life of the process: the application holds its delegate
  // without retaining it.
  id delegate =
      Send<id>(Send<id>(reinterpret_cast<id>(delegateClass), "alloc"), "init");
  app_ = Send<id>(ClassNamed("NSApplication"), "sharedApplication");
  Send<BOOL>(app_, "setActivationPolicy:", kActivationPolicyAccessory);
  Send<void>(app_, "setDelegate:", delegate);
  // Installs AppKit's Apple event handlers; the documents of the launch
  // arrive with the first events read.
  Send<void>(app_, "finishLaunching");
  // The application and the run loop mode live in it.
  KeepLoaded(std::move(appKit));
  return Error();
}

void AppKitDocumentEvents::Look(Clock::time_point until,
                                std::deque<std::string>* documents) {
  if (received_.empty()) {
    // Not below zero: a look that is already due still takes the events
    // that wait, without waiting for more.
    std::chrono::duration<double> left = std::max<Clock::duration>(
        until - Clock::now(), Clock::duration::zero());
    AutoreleasePool pool;
    id date = Send<id>(ClassNamed("NSDate"),
                       "dateWithTimeIntervalSinceNow:", left.count());
    id event = Send<id>(app_, "nextEventMatchingMask:untilDate:inMode:dequeue:",
                        kAnyEvent, date, runLoopMode_, static_cast<BOOL>(YES));
    if (event) Send<void>(app_, "sendEvent:", event);
  }
  for (std::string& path : received_) documents->push_back(std::move(path));
  received_.clear();
}

}  // namespace

bool StartedToReceiveDocuments() {
  // What Launch Services opens is started by launchd; a terminal run's
  // parent is the shell.
  if (getppid() != 1) return false;
  std::string exe;
  return !ExecutablePath(&exe) && IsBundleExecutable(exe);
}

std::vector<std::string> CommandLineWords(std::vector<std::string> args) {
  if (IsOnlyProcessSerialNumber(args)) args.clear();
  return args;
}

Error OpenDocumentEvents(std::unique_ptr<DocumentEvents>* events) {
  auto appKit = std::make_unique<AppKitDocumentEvents>();
  if (Error err = appKit->Start()) return err;
  *events = std::move(appKit);
  return Error();
}

}  // namespace fsw

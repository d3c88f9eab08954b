/*
 * Implements the window framework with Win32 controls on one window thread. Load builds a
 * top-level window from a WindowDef, making each unit a child control, popup menu or menu item
 * whose id is its index plus 1000, and keeps the window in windows_; the first one created becomes
 * the main window. WindowProc finds a window's state through its user data and hands messages to
 * Route, which turns clicks, list notifications, menu choices and close requests into Raise calls
 * that run the definition's handlers. Most public methods look units up by name through Find and
 * do their work inside OnWindowThread, while calls from other threads cross through a hidden calls
 * window, either sent and waited for or posted and forgotten. Destroying the last window posts the
 * quit message that ends RunMessageLoop.
 */
#include "host/win32/win32_ui.h"

#include <commctrl.h>
#include <ole2.h>

#include <cstring>
#include <exception>

#include "host/system.h"
#include "host/win32/controls.h"
#include "host/win32/dialogs.h"
#include "host/win32/drop_target.h"
#include "host/win32/text.h"

namespace host {
namespace win32 {
namespace {

// Both classes are registered by the constructor: kWindowClass for every program window,
// kCallsClass for one hidden message-only window that carries calls from other threads.
constexpr char kWindowClass[] = "QelmarHostWindow";
constexpr char kCallsClass[] = "QelmarHostCalls";
// lparam: a SentCall of the sender's, or a posted std::function<void()> that
// is deleted after running.
constexpr UINT kRunSent = WM_APP + 1;
constexpr UINT kRunPosted = WM_APP + 2;

// A call sent from another thread, and what it threw here: an exception must
// not leave through the message dispatch, so it goes back to the sender.
struct SentCall {
  // The sender's function; SendMessageA returns only after CallsProc has run it, so a pointer into
  // the sender's stack stays valid throughout.
  std::function<void()>* run;
  std::exception_ptr thrown;
};

// Unit i of a window has control id (or menu command) kFirstUnitId + i.
constexpr UINT kFirstUnitId = 1000;

// Every window has a caption bar with a close box, so the user can always
// close it (and the shell gives it a task-bar button); one without a title
// shows an empty one.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
// The frame an untitled window's size is meant for: a thin border and no
// caption bar. Its frame grows by the difference, so its units keep their room.
constexpr DWORD kUntitledFrame = WS_POPUP | WS_BORDER;

// A titled window takes the definition's size as its outer size. An untitled one is created with
// the titled style, so it is made larger by what that frame adds beyond a thin border: if the
// titled frame were 16 wider and 39 taller than the bare one, a 400x300 definition would be
// created 416x339.
SIZE FrameSize(const WindowDef& def) {
  SIZE size = {def.width, def.height};
  if (def.title != nullptr) return size;
  RECT bare = {0, 0, 0, 0};
  RECT titled = {0, 0, 0, 0};
  AdjustWindowRectEx(&bare, kUntitledFrame, FALSE, 0);
  AdjustWindowRectEx(&titled, kWindowStyle, FALSE, 0);
  size.cx += (titled.right - titled.left) - (bare.right - bare.left);
  size.cy += (titled.bottom - titled.top) - (bare.bottom - bare.top);
  return size;
}

// Splits "a|b|c" into "a", "b", "c"; "a||b" keeps an empty middle part, an empty string gives one
// empty part and null gives none. The separators become NULs through ReplaceSingleByte first, and
// the split then looks only for NUL.
std::vector<std::string> SplitItems(const char* items) {
  std::vector<std::string> parts;
  if (items == nullptr) return parts;
  std::string text = ReplaceSingleByte(items, '|', '\0');
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find('\0', start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// One page per item, page i in item order; the page numbers in the units' definitions refer to
// these.
void SetUpTab(HWND hwnd, const UnitDef& def) {
  TabControl tab(hwnd);
  std::vector<std::string> pages = SplitItems(def.items);
  for (std::size_t i = 0; i < pages.size(); ++i) tab.InsertPage(static_cast<int>(i), pages[i]);
}

// One column per item, each item_width wide; rows are selected whole.
void SetUpListView(HWND hwnd, const UnitDef& def) {
  ListView list(hwnd);
  list.SetFullRowSelect();
  std::vector<std::string> columns = SplitItems(def.items);
  for (std::size_t i = 0; i < columns.size(); ++i) list.InsertColumn(static_cast<int>(i), columns[i], def.item_width);
}

// Positions from SetProgress go straight to the bar, which reads them against 0 to 100.
void SetUpProgressBar(HWND hwnd, const UnitDef&) { ProgressBar(hwnd).SetRange(0, 100); }

void SetUpStatusBar(HWND hwnd, const UnitDef& def) {
  if (def.caption != nullptr) Control(hwnd).SetText(def.caption);
}

// How each unit type is drawn. A null class: the unit has no window.
struct UnitClass {
  UnitType type;
  const char* window_class;
  DWORD style;
  DWORD ex_style;
  // Runs once right after the control is created and its font set; null when the type needs
  // nothing more.
  void (*set_up)(HWND hwnd, const UnitDef& def);
};

// Looked up by ClassOf. The four types with no class (file dialogs, drop targets, popup menus,
// menu items) get no window here; CreateUnit makes menus and items itself.
const UnitClass kUnitClasses[] = {
    {UnitType::Tab, WC_TABCONTROLA, WS_CLIPCHILDREN | WS_TABSTOP, 0, &SetUpTab},
    {UnitType::ListView, WC_LISTVIEWA, LVS_REPORT | LVS_SHOWSELALWAYS | LVS_SINGLESEL | WS_TABSTOP,
     WS_EX_CLIENTEDGE, &SetUpListView},
    {UnitType::CheckBox, WC_BUTTONA, BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
    {UnitType::FileDialog, nullptr, 0, 0, nullptr},
    {UnitType::DropTarget, nullptr, 0, 0, nullptr},
    {UnitType::ProgressBar, PROGRESS_CLASSA, 0, 0, &SetUpProgressBar},
    {UnitType::Button, WC_BUTTONA, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    // Transparent: the tab control clips its children, so without this nothing
    // would paint the inside of a group box on the page shown first.
    {UnitType::GroupBox, WC_BUTTONA, BS_GROUPBOX, WS_EX_TRANSPARENT, nullptr},
    {UnitType::Edit, WC_EDITA, ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, nullptr},
    // Placed and sized by its definition like every other unit.
    {UnitType::StatusBar, STATUSCLASSNAMEA, CCS_NOPARENTALIGN | CCS_NORESIZE, 0, &SetUpStatusBar},
    {UnitType::Label, WC_STATICA, SS_LEFT, 0, nullptr},
    {UnitType::PopupMenu, nullptr, 0, 0, nullptr},
    {UnitType::MenuItem, nullptr, 0, 0, nullptr},
};

// The first entry of that type, or null for a type the table does not list, which CreateUnit then
// treats like a windowless type.
const UnitClass* ClassOf(UnitType type) {
  for (const UnitClass& unit_class : kUnitClasses) {
    if (unit_class.type == type) return &unit_class;
  }
  return nullptr;
}

// Control notifications that are events of the unit that sent them.
struct CommandEvent {
  WORD code;
  Event event;
};
// Only a button click becomes an event; any other WM_COMMAND code from a control falls back to the
// default procedure.
const CommandEvent kCommandEvents[] = {{BN_CLICKED, Event::Clicked}};

struct NotifyEvent {
  UINT code;
  Event event;
};
// Double and right clicks on a control become events; a tab's TCN_SELCHANGE is handled apart in
// Route.
const NotifyEvent kNotifyEvents[] = {{NM_DBLCLK, Event::DoubleClicked}, {NM_RCLICK, Event::RightClicked}};

// The tab controls' own procedure (one class, so one procedure).
WNDPROC g_tab_proc = nullptr;

// Owns the heap copy StartWorker made; the unique_ptr deletes it when the work returns.
DWORD WINAPI RunWorker(LPVOID parameter) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(parameter));
  // The shell's dialogs want an apartment on the thread that shows them.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  RunGuarded(host::Ui(), *work);
  // Each successful CoInitializeEx, S_FALSE included, needs its CoUninitialize; a failed one needs
  // none.
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

}  // namespace

// The thread that builds the framework is recorded as the window thread.
Win32Ui::Win32Ui() : window_thread_(GetCurrentThreadId()) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &WindowProc;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // Win32 takes a system colour index plus one in place of a brush.
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  window_class.lpszClassName = kWindowClass;
  RegisterClassExA(&window_class);

  WNDCLASSEXA calls_class{};
  calls_class.cbSize = sizeof calls_class;
  calls_class.lpfnWndProc = &CallsProc;
  calls_class.hInstance = instance;
  calls_class.lpszClassName = kCallsClass;
  RegisterClassExA(&calls_class);
  // HWND_MESSAGE makes a window that is never shown and gets no broadcasts; it is the target of
  // kRunSent and kRunPosted.
  calls_window_ = CreateWindowExA(0, kCallsClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);

  HDC screen = GetDC(nullptr);
  int dots_per_inch = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // A negative height asks for the character height: 9 points at 96 dots per inch gives -12, at
  // 120 gives -15.
  font_ = CreateFontA(-MulDiv(9, dots_per_inch, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, GB2312_CHARSET,
                      OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "宋体");
}

Win32Ui::~Win32Ui() {
  // Handles are copied first: each DestroyWindow reaches OnDestroy, which erases from windows_
  // while it would be iterated.
  std::vector<HWND> open;
  for (const auto& window : windows_) open.push_back(window->hwnd);
  for (HWND hwnd : open) {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  if (calls_window_ != nullptr) DestroyWindow(calls_window_);
  if (font_ != nullptr) DeleteObject(font_);
}

void Win32Ui::RunMessageLoop() {
  // With no window loaded nothing would post WM_QUIT, so the loop could not end.
  if (windows_.empty()) return;
  MSG message;
  // GetMessageA gives 0 for WM_QUIT and -1 on failure; either ends the loop.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// ---- Window thread ------------------------------------------------------------

void Win32Ui::SendToWindowThread(std::function<void()>* run) {
  // From the window thread SendMessageA calls CallsProc directly; from another thread it waits
  // until the window thread has handled the message. What the call threw is rethrown here, on the
  // sender's thread.
  SentCall call{run, nullptr};
  SendMessageA(calls_window_, kRunSent, 0, reinterpret_cast<LPARAM>(&call));
  if (call.thrown) std::rethrow_exception(call.thrown);
}

void Win32Ui::PostToWindowThread(std::function<void()> run) {
  // Ownership passes with the message to CallsProc, which deletes it; when posting fails it is
  // deleted here and the call never runs.
  auto* posted = new std::function<void()>(std::move(run));
  if (!PostMessageA(calls_window_, kRunPosted, 0, reinterpret_cast<LPARAM>(posted))) delete posted;
}

LRESULT CALLBACK Win32Ui::CallsProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunSent) {
    auto* call = reinterpret_cast<SentCall*>(lparam);
    // Caught whole so nothing unwinds through the message dispatch.
    try {
      (*call->run)();
    } catch (...) {
      call->thrown = std::current_exception();
    }
    return 0;
  }
  if (message == kRunPosted) {
    // No one waits for a posted call: it ends with a message, as a handler does.
    std::unique_ptr<std::function<void()>> run(reinterpret_cast<std::function<void()>*>(lparam));
    RunGuarded(host::Ui(), *run);
    return 0;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

// ---- Building windows ---------------------------------------------------------

bool Win32Ui::Load(const WindowDef& def) {
  // A nameless definition could not be found again, so it is refused; a name already loaded
  // returns true without a second window or a second Created event.
  if (def.name == nullptr) return false;
  if (FindLoaded(def.name) != nullptr) return true;  // one window per definition name

  // Listed only once whole: a window listed without its control would keep
  // the message loop waiting for it to close.
  auto made = std::make_unique<Window>();
  made->ui = this;
  made->def = def;
  // A negative unit count gives no units.
  made->units.resize(def.unit_count > 0 ? static_cast<std::size_t>(def.unit_count) : 0);
  for (std::size_t i = 0; i < made->units.size(); ++i) made->units[i].def = &def.units[i];
  windows_.push_back(std::move(made));
  // The Window goes through CreateWindowExA's create parameter; WM_NCCREATE in WindowProc sets its
  // hwnd and stores it as user data, and the unique_ptr keeps its address fixed while windows_
  // grows.
  Window* window = windows_.back().get();

  const SIZE size = FrameSize(def);
  HWND hwnd = CreateWindowExA(0, kWindowClass, def.title != nullptr ? def.title : "", kWindowStyle, def.left,
                              def.top, size.cx, size.cy, nullptr, nullptr, GetModuleHandleA(nullptr), window);
  if (hwnd == nullptr) {
    // The half-made entry is removed from the back, where it was just added.
    windows_.pop_back();
    return false;
  }
  // The first window created is the main window, where bare unit names are looked up; the name
  // stays when that window closes.
  if (main_window_.empty()) main_window_ = def.name;

  // Index order is enough: CreateUnit makes a unit's parent first.
  for (std::size_t i = 0; i < window->units.size(); ++i) CreateUnit(*window, static_cast<int>(i));
  // Tabs and group boxes lie under the units drawn on them.
  for (UnitType below : {UnitType::GroupBox, UnitType::Tab}) {
    for (const Unit& unit : window->units) {
      if (unit.hwnd != nullptr && unit.def->type == below) {
        SetWindowPos(unit.hwnd, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      }
    }
  }
  // Shows only the units on each tab's current page, the first page after creation.
  UpdatePages(*window);

  // Copied so the window can be looked up again by name after the Created handlers, which may have
  // closed it.
  std::string name = def.name;
  Raise(def, nullptr, EventArgs{Event::Created, GbkText()});
  // The handler may have closed the window.
  Window* loaded = FindLoaded(name);
  // Shown only if it is still loaded and the definition asks for it.
  if (loaded != nullptr && def.visible) {
    ShowWindow(loaded->hwnd, SW_SHOW);
    UpdateWindow(loaded->hwnd);
  }
  return true;
}

void Win32Ui::CreateUnit(Window& window, int index) {
  Unit& unit = window.units[static_cast<std::size_t>(index)];
  // kCreating stops recursion through parents: a unit whose parent chain leads back to itself
  // meets the unit already in progress here, and the child goes on with that parent as it stands.
  if (unit.state != Unit::kNew) return;
  unit.state = Unit::kCreating;
  const UnitDef& def = *unit.def;
  // Unit 3 gets id 1003; UnitOfId maps it back.
  unit.id = kFirstUnitId + static_cast<UINT>(index);
  unit.container = window.hwnd;
  unit.left = def.left;
  unit.top = def.top;

  // A parent name that no unit of this window has leaves the unit directly on the window.
  Unit* parent = def.parent != nullptr ? FindUnit(window, def.parent) : nullptr;
  if (parent != nullptr) {
    int parent_index = static_cast<int>(parent - window.units.data());
    CreateUnit(window, parent_index);
    if (parent->def->type == UnitType::Tab && parent->hwnd != nullptr) {
      // A child of the tab control, so that OLE finds the tab's drop target
      // from anywhere on it; the tab passes its notifications on.
      unit.container = parent->hwnd;
      unit.tab = parent_index;
      // A tab's children are placed in the tab's own coordinates and shown only on their page.
      unit.page = def.page;
    } else if (parent->def->type == UnitType::GroupBox) {
      // A sibling of the group box, so its notifications reach the window.
      unit.container = parent->container;
      // A group box is not the container, so its offset is added: a group box at (20, 30) puts a
      // unit defined at (10, 15) at (30, 45); the unit takes the group box's tab and page too.
      unit.left += parent->left;
      unit.top += parent->top;
      unit.tab = parent->tab;
      unit.page = parent->page;
    }
  }

  if (def.type == UnitType::PopupMenu) {
    // A popup menu has no window; OnDestroy destroys the menu.
    unit.menu = CreatePopupMenu();
  } else if (def.type == UnitType::MenuItem) {
    if (parent != nullptr && parent->menu != nullptr) {
      // The item's id is its menu command, so a choice comes back as that id; an item whose parent
      // is not a popup menu is placed nowhere.
      AppendMenuA(parent->menu, MF_STRING, unit.id, def.caption != nullptr ? def.caption : "");
    }
  } else if (const UnitClass* unit_class = ClassOf(def.type); unit_class != nullptr && unit_class->window_class) {
    unit.hwnd = CreateWindowExA(unit_class->ex_style, unit_class->window_class,
                                def.caption != nullptr ? def.caption : "",
                                unit_class->style | WS_CHILD | WS_CLIPSIBLINGS, unit.left, unit.top, def.width,
                                def.height, unit.container, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(unit.id)),
                                GetModuleHandleA(nullptr), nullptr);
    if (unit.hwnd != nullptr) {
      // Falls back to the stock GUI font when the constructor's font could not be made.
      Control(unit.hwnd).SetFont(font_ != nullptr ? font_ : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
      if (unit_class->set_up != nullptr) unit_class->set_up(unit.hwnd, def);
      if (def.type == UnitType::Tab) {
        // Every tab is subclassed with TabProc; the procedure returned is the class's own, so
        // keeping the last one serves all tabs.
        g_tab_proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(unit.hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TabProc)));
      }
    }
  }
  unit.state = Unit::kDone;
}

bool Win32Ui::IsShown(const Window& window, const Unit& unit) const {
  const Unit* at = &unit;
  // Walks up through nested tabs: a unit is shown only when each tab above it shows its page. The
  // hop limit ends the walk if tabs point at each other. A negative page shows the unit on every
  // page of its tab.
  for (std::size_t hops = 0; at->tab >= 0 && hops < window.units.size(); ++hops) {
    const Unit& tab = window.units[static_cast<std::size_t>(at->tab)];
    if (at->page >= 0 && TabControl(tab.hwnd).CurrentPage() != at->page) return false;
    at = &tab;
  }
  return true;
}

void Win32Ui::UpdatePages(Window& window) {
  for (const Unit& unit : window.units) {
    // Hidden, not destroyed, so a unit keeps its contents across page changes.
    if (unit.hwnd != nullptr) Control(unit.hwnd).Show(IsShown(window, unit));
  }
}

// ---- Routing ------------------------------------------------------------------

void Win32Ui::Raise(const WindowDef& def, const char* unit, const EventArgs& args) {
  // Collected first: a handler may close the window and free its state.
  std::vector<Handler> handlers;
  // A null unit matches only rows that name no unit (window events); otherwise the names must be
  // equal. All matching rows run, in table order.
  for (int i = 0; i < def.event_count; ++i) {
    const EventRow& row = def.events[i];
    if (row.event != args.event || row.handler == nullptr) continue;
    bool same_unit = unit == nullptr ? row.unit == nullptr : row.unit != nullptr && std::strcmp(row.unit, unit) == 0;
    if (same_unit) handlers.push_back(row.handler);
  }
  // The copy still holds the pointer to Route's keep_open, so a CloseRequested handler can set it.
  EventArgs copy = args;
  for (Handler handler : handlers) RunGuarded(host::Ui(), [&] { handler(copy); });
}

LRESULT CALLBACK Win32Ui::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // WM_NCCREATE is the first message that carries the create parameter; messages before it find no
  // user data and get the default handling.
  if (message == WM_NCCREATE) {
    auto* window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
    window->hwnd = hwnd;
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
  }
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  LRESULT result = 0;
  // Once OnDestroy has cleared the user data, later messages such as WM_NCDESTROY skip Route.
  if (window != nullptr && window->ui->Route(*window, message, wparam, lparam, &result)) return result;
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK Win32Ui::TabProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Controls on a tab have the tab as parent, so their commands and notifications arrive here; ids
  // from 1000 up are units and go on to the top-level window, whose Route finds the unit by its
  // handle. Everything else reaches the tab's own procedure.
  bool from_unit = (message == WM_COMMAND && LOWORD(wparam) >= kFirstUnitId) ||
                   (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lparam)->idFrom >= kFirstUnitId);
  if (from_unit) return SendMessageA(GetAncestor(hwnd, GA_ROOT), message, wparam, lparam);
  return CallWindowProcA(g_tab_proc, hwnd, message, wparam, lparam);
}

// After a handler has run, `window` may be gone: nothing here touches it then.
bool Win32Ui::Route(Window& window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (message) {
    case WM_COMMAND: {
      HWND from = reinterpret_cast<HWND>(lparam);
      // No sender handle: a menu choice (high word 0) or an accelerator (high word 1); only a menu
      // choice whose id belongs to a menu item unit becomes an event.
      if (from == nullptr) {
        Unit* item = HIWORD(wparam) == 0 ? UnitOfId(window, LOWORD(wparam)) : nullptr;
        if (item == nullptr || item->def->type != UnitType::MenuItem) return false;
        Raise(window.def, item->def->name, EventArgs{Event::MenuSelected, GbkText()});
        return true;
      }
      // A control is identified by its own handle, which messages forwarded from tabs keep.
      Unit* unit = UnitOfHandle(window, from);
      if (unit == nullptr) return false;
      for (const CommandEvent& row : kCommandEvents) {
        if (row.code == HIWORD(wparam)) {
          Raise(window.def, unit->def->name, EventArgs{row.event, GbkText()});
          return true;
        }
      }
      return false;
    }
    case WM_NOTIFY: {
      const NMHDR* header = reinterpret_cast<const NMHDR*>(lparam);
      Unit* unit = UnitOfHandle(window, header->hwndFrom);
      if (unit == nullptr) return false;
      // Changing tabs switches the visible units and raises no event.
      if (unit->def->type == UnitType::Tab && header->code == static_cast<UINT>(TCN_SELCHANGE)) {
        UpdatePages(window);
        return true;
      }
      for (const NotifyEvent& row : kNotifyEvents) {
        if (row.code == header->code) {
          Raise(window.def, unit->def->name, EventArgs{row.event, GbkText()});
          return true;
        }
      }
      return false;
    }
    case WM_CLOSE: {
      // A CloseRequested handler sets this to keep the window open.
      bool keep_open = false;
      Raise(window.def, nullptr, EventArgs{Event::CloseRequested, GbkText(), &keep_open});
      if (!keep_open) return false;  // the default destroys the window
      *result = 0;
      return true;
    }
    case WM_DESTROY:
      // OnDestroy frees the Window; nothing after this call reads it.
      OnDestroy(window);
      *result = 0;
      return true;
    default:
      return false;
  }
}

void Win32Ui::OnDestroy(Window& window) {
  for (Unit& unit : window.units) {
    // The controls still exist during the parent's WM_DESTROY, so their drop targets can be
    // revoked here.
    if (unit.drop_registered) RevokeDragDrop(unit.hwnd);
    // Popup menus belong to no window, so nothing else would destroy them.
    if (unit.menu != nullptr) DestroyMenu(unit.menu);
  }
  // Cleared so the messages still to come find no Window in WindowProc.
  SetWindowLongPtrA(window.hwnd, GWLP_USERDATA, 0);
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->get() == &window) {
      // Erasing the unique_ptr frees the Window; it is not touched after this.
      windows_.erase(it);
      break;
    }
  }
  // The last window closing posts WM_QUIT, which ends RunMessageLoop.
  if (windows_.empty()) PostQuitMessage(0);
}

// ---- Names --------------------------------------------------------------------

Win32Ui::Window* Win32Ui::FindLoaded(const std::string& name) {
  for (const auto& window : windows_) {
    // Load refuses nameless definitions, so each listed window has a name to compare.
    if (name == window->def.name) return window.get();
  }
  return nullptr;
}

Win32Ui::Unit* Win32Ui::FindUnit(Window& window, const std::string& name) {
  for (Unit& unit : window.units) {
    // Units without a name cannot be found.
    if (unit.def->name != nullptr && name == unit.def->name) return &unit;
  }
  return nullptr;
}

Win32Ui::Unit* Win32Ui::UnitOfHandle(Window& window, HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  for (Unit& unit : window.units) {
    if (unit.hwnd == hwnd) return &unit;
  }
  return nullptr;
}

Win32Ui::Unit* Win32Ui::UnitOfId(Window& window, UINT id) {
  // The first test keeps the unsigned subtraction from wrapping; with 3 units, 1002 finds unit 2
  // and 1003 nothing.
  if (id < kFirstUnitId || id - kFirstUnitId >= window.units.size()) return nullptr;
  return &window.units[id - kFirstUnitId];
}

// "单元名" is a unit of the main window, "窗口名.单元名" one of another window,
// and a window's own name the window itself. ("." is never a GBK trail byte.)
Win32Ui::Target Win32Ui::Find(const GbkText& name) {
  // A bare name is tried as a window before it is tried as a main-window unit. A dotted name
  // splits at its first dot: "a.b.c" looks for unit "b.c" in window "a".
  std::size_t dot = name.find('.');
  if (dot == GbkText::npos) {
    if (Window* window = FindLoaded(name)) return Target{window, nullptr};
    Window* main = FindLoaded(main_window_);
    Unit* unit = main != nullptr ? FindUnit(*main, name) : nullptr;
    return unit != nullptr ? Target{main, unit} : Target{};
  }
  Window* window = FindLoaded(name.substr(0, dot));
  Unit* unit = window != nullptr ? FindUnit(*window, name.substr(dot + 1)) : nullptr;
  return unit != nullptr ? Target{window, unit} : Target{};
}

HWND Win32Ui::HandleOf(const GbkText& name) {
  Target target = Find(name);
  // A window's name gives the window's handle, a unit's name its control, which is null for a
  // windowless unit.
  if (target.window == nullptr) return nullptr;
  return target.unit == nullptr ? target.window->hwnd : target.unit->hwnd;
}

HWND Win32Ui::HandleOf(const GbkText& name, UnitType type) {
  Target target = Find(name);
  // Only a unit of that type counts; a window name or another type gives null.
  return target.unit != nullptr && target.unit->def->type == type ? target.unit->hwnd : nullptr;
}

HWND Win32Ui::ActiveWindow() {
  // GetActiveWindow knows only this thread's windows; the foreground window is taken instead only
  // when it belongs to this process, otherwise null.
  HWND active = GetActiveWindow();
  if (active != nullptr) return active;
  HWND foreground = GetForegroundWindow();
  DWORD process = 0;
  if (foreground != nullptr) GetWindowThreadProcessId(foreground, &process);
  return process == GetCurrentProcessId() ? foreground : nullptr;
}

// ---- WindowFramework ----------------------------------------------------------

void Win32Ui::ShowMessage(const GbkText& text, const GbkText& caption) { MessageOk(text, caption); }

void Win32Ui::SetProgress(const GbkText& unit, int position) {
  OnWindowThread([&] {
    // Names that are not progress bars are ignored.
    if (HWND hwnd = HandleOf(unit, UnitType::ProgressBar)) ProgressBar(hwnd).SetPosition(position);
  });
}

bool Win32Ui::LoadWindow(const WindowDef& def) {
  return OnWindowThread([&] { return Load(def); });
}

bool Win32Ui::IsLoaded(const GbkText& window) {
  return OnWindowThread([&] { return FindLoaded(window) != nullptr; });
}

void Win32Ui::CloseWindow(const GbkText& window) {
  OnWindowThread([&] {
    // DestroyWindow sends no WM_CLOSE, so no CloseRequested handler can keep the window; OnDestroy
    // still runs through WM_DESTROY.
    if (Window* loaded = FindLoaded(window)) DestroyWindow(loaded->hwnd);
  });
}

void Win32Ui::SetText(const GbkText& unit, const GbkText& text) {
  OnWindowThread([&] {
    // A window's own name sets its caption.
    HWND hwnd = HandleOf(unit);
    if (hwnd == nullptr) return;
    Control(hwnd).SetText(text);
    // On the screen now: the window thread may go on with long work (a
    // command-line install) before it takes a message again. Painted, what
    // was drawn may still wait in the display driver (Wine's does) until the
    // thread waits for messages: a wait of no time hands it over.
    UpdateWindow(hwnd);
    // With no handles and no wait it returns at once and removes no message.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
  });
}

GbkText Win32Ui::GetText(const GbkText& unit) {
  return OnWindowThread([&] {
    HWND hwnd = HandleOf(unit);
    // Unknown names read as empty.
    return hwnd != nullptr ? Control(hwnd).Text() : GbkText();
  });
}

void Win32Ui::SetEnabled(const GbkText& unit, bool enabled) {
  OnWindowThread([&] {
    if (HWND hwnd = HandleOf(unit)) Control(hwnd).Enable(enabled);
  });
}

bool Win32Ui::IsEnabled(const GbkText& unit) {
  return OnWindowThread([&] {
    HWND hwnd = HandleOf(unit);
    return hwnd != nullptr && Control(hwnd).IsEnabled();
  });
}

bool Win32Ui::IsChecked(const GbkText& unit) {
  return OnWindowThread([&] {
    HWND hwnd = HandleOf(unit, UnitType::CheckBox);
    // Only check boxes count; anything else reads unchecked.
    return hwnd != nullptr && CheckBox(hwnd).IsChecked();
  });
}

int Win32Ui::CurrentPage(const GbkText& tab) {
  return OnWindowThread([&] {
    HWND hwnd = HandleOf(tab, UnitType::Tab);
    // -1 when the name is not a tab with a window.
    return hwnd != nullptr ? TabControl(hwnd).CurrentPage() : -1;
  });
}

void Win32Ui::SetCurrentPage(const GbkText& tab, int page) {
  OnWindowThread([&] {
    Target target = Find(tab);
    if (target.unit == nullptr || target.unit->def->type != UnitType::Tab || target.unit->hwnd == nullptr) return;
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so the pages are switched here.
    TabControl(target.unit->hwnd).SetCurrentPage(page);
    UpdatePages(*target.window);
  });
}

int Win32Ui::RowCount(const GbkText& list) {
  return OnWindowThread([&] {
    HWND hwnd = HandleOf(list, UnitType::ListView);
    // 0 for a name that is not a list.
    return hwnd != nullptr ? ListView(hwnd).RowCount() : 0;
  });
}

int Win32Ui::AppendRow(const GbkText& list, const GbkText& first_column) {
  return OnWindowThread([&] {
    HWND hwnd = HandleOf(list, UnitType::ListView);
    if (hwnd == nullptr) return -1;
    ListView view(hwnd);
    // Inserted at the current count, so with 5 rows the new one goes to index 5; the index
    // InsertRow gives back is returned, and -1 when there is no list.
    return view.InsertRow(view.RowCount(), first_column);
  });
}

void Win32Ui::SetItemText(const GbkText& list, int row, int column, const GbkText& text) {
  OnWindowThread([&] {
    if (HWND hwnd = HandleOf(list, UnitType::ListView)) ListView(hwnd).SetItemText(row, column, text);
  });
}

GbkText Win32Ui::ItemText(const GbkText& list, int row, int column) {
  return OnWindowThread([&] {
    HWND hwnd = HandleOf(list, UnitType::ListView);
    return hwnd != nullptr ? ListView(hwnd).ItemText(row, column) : GbkText();
  });
}

void Win32Ui::DeleteRow(const GbkText& list, int row) {
  OnWindowThread([&] {
    if (HWND hwnd = HandleOf(list, UnitType::ListView)) ListView(hwnd).DeleteRow(row);
  });
}

void Win32Ui::DeleteAllRows(const GbkText& list) {
  OnWindowThread([&] {
    if (HWND hwnd = HandleOf(list, UnitType::ListView)) ListView(hwnd).DeleteAllRows();
  });
}

int Win32Ui::SelectedRow(const GbkText& list) {
  return OnWindowThread([&] {
    HWND hwnd = HandleOf(list, UnitType::ListView);
    return hwnd != nullptr ? ListView(hwnd).SelectedRow() : -1;
  });
}

void Win32Ui::SetRedraw(const GbkText& list, bool redraw) {
  OnWindowThread([&] {
    HWND hwnd = HandleOf(list, UnitType::ListView);
    if (hwnd == nullptr) return;
    ListView view(hwnd);
    view.SetRedraw(redraw);
    // Turning redraw back on does not repaint what changed meanwhile, so the list is repainted
    // here.
    if (redraw) view.Repaint();
  });
}

bool Win32Ui::AskOkCancel(const GbkText& text, const GbkText& caption) { return MessageOkCancel(text, caption); }

bool Win32Ui::ShowFileDialog(const GbkText& dialog, const FileDialogRequest& request, GbkText* path) {
  // Only the lookup runs on the window thread: the extension is copied out of the dialog unit's
  // items, empty when the name is not a file dialog or has none, and ChooseFile then runs on the
  // calling thread.
  std::string extension = OnWindowThread([&] {
    Target target = Find(dialog);
    bool has_extension = target.unit != nullptr && target.unit->def->type == UnitType::FileDialog &&
                         target.unit->def->items != nullptr;
    return has_extension ? std::string(target.unit->def->items) : std::string();
  });
  return ChooseFile(request, extension, path);
}

GbkText Win32Ui::PickFolder(const GbkText& title) {
  return OnWindowThread([&] {
    // The owner is taken before the windows are disabled.
    HWND owner = ActiveWindow();
    std::vector<HWND> disabled;
    // Every enabled program window is disabled so the picker blocks them all; only those disabled
    // here are enabled again, and any destroyed meanwhile are skipped.
    for (const auto& window : windows_) {
      if (IsWindowEnabled(window->hwnd)) {
        EnableWindow(window->hwnd, FALSE);
        disabled.push_back(window->hwnd);
      }
    }
    GbkText folder = BrowseForFolder(owner, title);
    for (HWND hwnd : disabled) {
      if (IsWindow(hwnd)) EnableWindow(hwnd, TRUE);
    }
    // The picker found its owner disabled, so it could not hand it the
    // activation back.
    if (owner != nullptr && IsWindow(owner)) SetForegroundWindow(owner);
    return folder;
  });
}

bool Win32Ui::InputBox(const GbkText& prompt, const GbkText& initial, GbkText* answer) {
  // The text is asked for over the active window, in the units' font.
  return OnWindowThread([&] { return AskText(ActiveWindow(), font_, prompt, initial, answer); });
}

void Win32Ui::PopupMenu(const GbkText& menu) {
  OnWindowThread([&] {
    Target target = Find(menu);
    // Names that are not popup menus are ignored.
    if (target.unit == nullptr || target.unit->menu == nullptr) return;
    POINT cursor{};
    // The menu opens at the cursor.
    GetCursorPos(&cursor);
    // The choice comes back as WM_COMMAND to the menu's window.
    TrackPopupMenu(target.unit->menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0,
                   target.window->hwnd, nullptr);
  });
}

bool Win32Ui::RegisterDropTarget(const GbkText& drop_target, const GbkText& on_unit) {
  return OnWindowThread([&] {
    Target target = Find(drop_target);
    Target on = Find(on_unit);
    // Only a drop target unit can be registered, on a unit with a window that has none registered
    // yet.
    if (target.unit == nullptr || target.unit->def->type != UnitType::DropTarget) return false;
    if (on.unit == nullptr || on.unit->hwnd == nullptr || on.unit->drop_registered) return false;
    // Names, not pointers, go into the callback, so a drop after the window has closed finds
    // nothing and raises no event.
    std::string window_name = target.window->def.name;
    std::string unit_name = target.unit->def->name;
    // The handlers run after Drop has returned: they may install for a long
    // time or ask questions, and the drag source should not wait for that.
    auto* object = new FileDropTarget([this, window_name, unit_name](const std::string& text) {
      // The handlers run later on the window thread, with the dropped text as a FilesDropped
      // event.
      PostToWindowThread([this, window_name, unit_name, text] {
        Window* window = FindLoaded(window_name);
        Unit* unit = window != nullptr ? FindUnit(*window, unit_name) : nullptr;
        if (unit != nullptr) Raise(window->def, unit->def->name, EventArgs{Event::FilesDropped, text});
      });
    });
    HRESULT registered = RegisterDragDrop(on.unit->hwnd, object);
    // RegisterDragDrop keeps its own reference while registered; this gives up the one this
    // function holds.
    object->Release();
    if (FAILED(registered)) return false;
    // Blocks a second registration on this unit and tells OnDestroy to revoke it.
    on.unit->drop_registered = true;
    return true;
  });
}

void Win32Ui::StartWorker(std::function<void()> work) {
  // A heap copy handed to RunWorker, which deletes it.
  auto* job = new std::function<void()>(std::move(work));
  HANDLE thread = CreateThread(nullptr, 0, &RunWorker, job, 0, nullptr);
  if (thread == nullptr) {
    delete job;  // no thread, no work: the program goes on without it
    return;
  }
  // Closing the handle leaves the thread running; nothing waits for it.
  CloseHandle(thread);
}

}  // namespace win32
}  // namespace host

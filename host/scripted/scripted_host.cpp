/*
 * Stands in for the window host in tests. It installs itself as the backend on construction and
 * keeps window and unit state in memory. It records each message, question, file dialog, folder
 * picker, input box and menu shown, and answers them from queues filled beforehand. One recursive
 * mutex guards records, windows and queues; handlers, observers and workers are called without it,
 * so they can call back in. Profile text goes to real INI files, matched case-insensitively with
 * GBK double-byte characters kept whole. The classes registry is simulated in maps that log each
 * write.
 */
#include "host/scripted/scripted_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace host {
namespace {

// Bytes 0x81–0xFE begin a two-byte GBK character, whose second byte may lie in the ASCII letter
// range and must not be case-folded.
bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

GbkText SkipLeadingBlanks(const GbkText& s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= 0x20) ++i;
  // Drops spaces and every control byte (values up to 0x20) from the front only.
  return s.substr(i);
}

GbkText Trim(const GbkText& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  // Spaces and tabs go from both ends, a carriage return only from the end: " a\t\r" gives "a".
  return s.substr(b, e - b);
}

bool SameName(const GbkText& a, const GbkText& b) {
  // Names of different byte length never match, since the comparison is byte by byte.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // A lead byte with a following byte compares both bytes exactly and skips the trail. A lead
    // byte at the very end falls through to the single-byte path.
    if (IsGbkLead(x) && i + 1 < a.size()) {
      if (x != y || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    // Only ASCII A–Z fold (+32), so "KEY" matches "key".
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    if (lower(x) != lower(y)) return false;
  }
  return true;
}

std::vector<GbkText> ReadLines(const GbkText& path) {
  // A missing or unreadable file yields no lines, which callers treat as an empty profile.
  std::ifstream in(NativePath(path), std::ios::binary);
  std::vector<GbkText> lines;
  GbkText line;
  while (std::getline(in, line)) {
    // Binary mode keeps the CR of CRLF lines, so it is stripped here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool IsSection(const GbkText& line, GbkText* name) {
  const GbkText t = Trim(line);
  // The trimmed line must be bracketed, and the name inside is trimmed too: "[ Main ]" gives
  // "Main".
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
  *name = Trim(t.substr(1, t.size() - 2));
  return true;
}

// Stores a default value in one of the classes' maps, telling whether it held
// another value or none.
ValueWrite Store(std::map<GbkText, GbkText>& classes, const GbkText& key, const GbkText& value) {
  const auto it = classes.find(key);
  // Unchanged only when the key already holds exactly this value; a new key or another value
  // reports Changed.
  const bool held = it != classes.end() && it->second == value;
  classes[key] = value;
  return held ? ValueWrite::Unchanged : ValueWrite::Changed;
}

}  // namespace

GbkText ReadProfileFile(const GbkText& path, const GbkText& section, const GbkText& key) {
  // Leading blanks of section, key and path are ignored when reading.
  const GbkText want_section = SkipLeadingBlanks(section), want_key = SkipLeadingBlanks(key);
  bool in_section = false;
  for (const GbkText& line : ReadLines(SkipLeadingBlanks(path))) {
    GbkText name;
    if (IsSection(line, &name)) {
      // Every header resets in_section, so repeated sections of that name are all searched and the
      // first matching key wins.
      in_section = SameName(name, want_section);
      continue;
    }
    const std::size_t eq = line.find('=');
    // Lines before the first header and lines without '=' are skipped. The split is at the first
    // '=', so "a=b=c" gives "b=c".
    if (!in_section || eq == GbkText::npos) continue;
    if (SameName(Trim(line.substr(0, eq)), want_key)) {
      GbkText value = Trim(line.substr(eq + 1));
      // One pair of matching outer quotes is removed: "x" in double quotes gives x, while a single
      // quote closed by a double quote stays.
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      // The value is cut to at most 10239 bytes.
      return value.substr(0, 10239);
    }
  }
  return GbkText();
}

void WriteProfileFile(const GbkText& path, const GbkText& section, const GbkText& key, const GbkText& value) {
  std::vector<GbkText> lines = ReadLines(path);
  // Ends as npos when an existing key was overwritten; otherwise it is the index where the new
  // line goes.
  std::size_t insert_at = lines.size();
  bool found_section = false, in_section = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    GbkText name;
    if (IsSection(lines[i], &name)) {
      if (in_section) {
        // The next header after the wanted section puts the new key just before it, at the end of
        // the first matching section.
        insert_at = i;
        in_section = false;
        break;
      }
      in_section = SameName(name, section);
      found_section = found_section || in_section;
      // Entering the section points insertion at the file's end, for when it is the last section.
      if (in_section) insert_at = lines.size();
      continue;
    }
    const std::size_t eq = lines[i].find('=');
    if (in_section && eq != GbkText::npos && SameName(Trim(lines[i].substr(0, eq)), key)) {
      // The line is rebuilt from the key as passed, so the old key's spacing and case are not
      // kept.
      lines[i] = key + "=" + value;
      insert_at = GbkText::npos;
      break;
    }
  }
  if (insert_at != GbkText::npos) {
    // With no such section, a header is appended and the key follows it: an empty file gets "[S]"
    // then "k=v".
    if (!found_section) {
      lines.push_back("[" + section + "]");
      insert_at = lines.size();
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at), key + "=" + value);
  }
  // The whole file is rewritten, every line ending in CRLF.
  std::ofstream out(NativePath(path), std::ios::binary | std::ios::trunc);
  for (const GbkText& line : lines) out << line << "\r\n";
}

ScriptedHost::ScriptedHost(GbkText program_folder, GbkText program_file)
    : program_folder_(std::move(program_folder)), program_file_(std::move(program_file)) {
  // The destructor joins started worker threads before removing the backend.
  InstallBackend(this);
}

ScriptedHost::~ScriptedHost() {
  JoinWorkers();
  InstallBackend(nullptr);
}

// Without a files_ layer, the platform's files are used.
Files& ScriptedHost::files() { return files_ != nullptr ? *files_ : PlatformFiles(); }

// The exit becomes an exception carrying the code, so nothing after the call runs.
void ScriptedHost::ExitProcess(int exit_code) { throw ProgramExited{exit_code}; }

// ---- Records ---------------------------------------------------------------

std::vector<ScriptedHost::Shown> ScriptedHost::shown() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Returns a copy taken under the lock, so workers may keep recording while the caller reads it.
  return shown_;
}

std::vector<std::pair<GbkText, GbkText>> ScriptedHost::messages() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<std::pair<GbkText, GbkText>> out;
  for (const Shown& s : shown_)
    if (s.kind == Shown::Message) out.emplace_back(s.caption, s.text);
  return out;
}

std::vector<int> ScriptedHost::positions(const GbkText& unit) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = positions_.find(unit);
  // A unit with no recorded positions gives an empty list.
  return it == positions_.end() ? std::vector<int>() : it->second;
}

void ScriptedHost::ClearRecord() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  shown_.clear();
  positions_.clear();
}

void ScriptedHost::AnswerFileDialog(std::optional<GbkText> path) { file_answers_.push_back(std::move(path)); }
void ScriptedHost::AnswerFolderPicker(GbkText folder) { folder_answers_.push_back(std::move(folder)); }
void ScriptedHost::AnswerInputBox(std::optional<GbkText> answer) { input_answers_.push_back(std::move(answer)); }
void ScriptedHost::AnswerQuestion(bool ok) { question_answers_.push_back(ok); }
void ScriptedHost::AnswerMenu(std::optional<GbkText> item) { menu_answers_.push_back(std::move(item)); }

std::size_t ScriptedHost::PendingAnswers() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return file_answers_.size() + folder_answers_.size() + input_answers_.size() + question_answers_.size() +
         menu_answers_.size();
}

template <class T>
T ScriptedHost::Take(std::deque<T>& queue, T cancel) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // An empty queue counts an unexpected dialog and returns the cancel value, so an unscripted
  // dialog behaves as cancelled.
  if (queue.empty()) {
    ++unexpected_dialogs_;
    return cancel;
  }
  T answer = std::move(queue.front());
  queue.pop_front();
  return answer;
}

// ---- Windows and units ------------------------------------------------------

ScriptedHost::Window* ScriptedHost::FindWindow(const GbkText& name) {
  // Matches by exact name; the first loaded window with that name wins.
  for (Window& w : windows_)
    if (name == w.def->name) return &w;
  return nullptr;
}

ScriptedHost::UnitState& ScriptedHost::Find(const GbkText& unit) {
  // "Win.unit" addresses a unit of that window, and a bare name looks in the first loaded window.
  // The window's own name, or nothing after the dot, addresses the window itself: "Main." and
  // "Main.Main" give the same unit.
  const std::size_t dot = unit.find('.');
  Window* window = nullptr;
  GbkText name = unit;
  if (dot != GbkText::npos) {
    window = FindWindow(unit.substr(0, dot));
    name = unit.substr(dot + 1);
  } else if (!windows_.empty()) {
    window = &windows_.front();
  }
  // An unknown window or unit throws logic_error instead of yielding a default.
  if (window == nullptr) throw std::logic_error("no loaded window for unit " + unit);
  if (name == window->def->name || name.empty()) name = window->def->name;
  auto it = window->units.find(name);
  if (it == window->units.end()) throw std::logic_error("no unit " + unit);
  return it->second;
}

bool ScriptedHost::LoadWindow(const WindowDef& def) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Window w{&def, {}};
    // The window itself is stored as a Label unit under its own name, with the title as text.
    UnitState self;
    self.type = UnitType::Label;
    self.text = def.title != nullptr ? def.title : "";
    w.units.emplace(def.name, self);
    for (int i = 0; i < def.unit_count; ++i) {
      const UnitDef& u = def.units[i];
      UnitState state;
      state.type = u.type;
      // Edit units start empty; other units start with their caption as text.
      if (u.caption != nullptr && u.type != UnitType::Edit) state.text = u.caption;
      w.units.emplace(u.name, state);
    }
    windows_.push_back(std::move(w));
  }
  // Created handlers run after the lock scope closes, so they may call back into the host. Only
  // window-level rows are run.
  for (int i = 0; i < def.event_count; ++i)
    if (def.events[i].unit == nullptr && def.events[i].event == Event::Created)
      RunGuarded(*this, [&] { def.events[i].handler(EventArgs{Event::Created, {}}); });
  return true;
}

bool ScriptedHost::IsLoaded(const GbkText& window) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return FindWindow(window) != nullptr;
}

void ScriptedHost::CloseWindow(const GbkText& window) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Removes every loaded window of that name, with its units' state.
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                [&](const Window& w) { return window == w.def->name; }),
                 windows_.end());
}

std::vector<GbkText> ScriptedHost::loaded_windows() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::vector<GbkText> names;
  for (const Window& w : windows_) names.emplace_back(w.def->name);
  return names;
}

bool ScriptedHost::UserCloses(const GbkText& window) {
  bool keep_open = false;
  // The trailing dot addresses the window itself. A handler vetoes by setting keep_open, and the
  // result tells whether the window closed.
  Fire(window + ".", Event::CloseRequested, GbkText(), &keep_open);
  if (!keep_open) CloseWindow(window);
  return !keep_open;
}

void ScriptedHost::SetText(const GbkText& unit, const GbkText& text) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Find(unit).text = text;
}
GbkText ScriptedHost::GetText(const GbkText& unit) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return Find(unit).text;
}
void ScriptedHost::SetEnabled(const GbkText& unit, bool enabled) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Find(unit).enabled = enabled;
}
bool ScriptedHost::IsEnabled(const GbkText& unit) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return Find(unit).enabled;
}
bool ScriptedHost::IsChecked(const GbkText& unit) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return Find(unit).checked;
}
void ScriptedHost::SetChecked(const GbkText& unit, bool checked) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Find(unit).checked = checked;
}
void ScriptedHost::TypeText(const GbkText& unit, const GbkText& text) { SetText(unit, text); }
int ScriptedHost::CurrentPage(const GbkText& tab) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return Find(tab).page;
}
void ScriptedHost::SetCurrentPage(const GbkText& tab, int page) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Find(tab).page = page;
}

void ScriptedHost::SetProgress(const GbkText& unit, int position) {
  // The observer runs before the lock is taken and the position stored, so it still sees the old
  // Progress. positions_ is keyed by the unit text as passed, so "Main.bar" and "bar" are recorded
  // apart.
  if (progress_observer_) progress_observer_(unit, position);
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Find(unit).progress = position;
  positions_[unit].push_back(position);
}
int ScriptedHost::Progress(const GbkText& unit) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return Find(unit).progress;
}

int ScriptedHost::RowCount(const GbkText& list) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return static_cast<int>(Find(list).rows.size());
}
int ScriptedHost::AppendRow(const GbkText& list, const GbkText& first_column) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto& rows = Find(list).rows;
  // Rows have two columns, the second empty at first; the new row's index is returned.
  rows.push_back({first_column, GbkText()});
  return static_cast<int>(rows.size()) - 1;
}
void ScriptedHost::SetItemText(const GbkText& list, int row, int column, const GbkText& text) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto& rows = Find(list).rows;
  // Out-of-range rows, and columns other than 0 or 1, are ignored.
  if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0 || column > 1) return;
  rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = text;
}
GbkText ScriptedHost::ItemText(const GbkText& list, int row, int column) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto& rows = Find(list).rows;
  if (row < 0 || row >= static_cast<int>(rows.size()) || column < 0 || column > 1) return GbkText();
  return rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}
void ScriptedHost::DeleteRow(const GbkText& list, int row) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  UnitState& u = Find(list);
  if (row < 0 || row >= static_cast<int>(u.rows.size())) return;
  u.rows.erase(u.rows.begin() + row);
  // The selection is cleared only when it now lies past the end; otherwise its index is left as it
  // was.
  if (u.selected >= static_cast<int>(u.rows.size())) u.selected = -1;
}
void ScriptedHost::DeleteAllRows(const GbkText& list) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  UnitState& u = Find(list);
  u.rows.clear();
  u.selected = -1;
}
int ScriptedHost::SelectedRow(const GbkText& list) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return Find(list).selected;
}
void ScriptedHost::SelectRow(const GbkText& list, int row) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Find(list).selected = row;
}
void ScriptedHost::SetRedraw(const GbkText& list, bool redraw) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  Find(list).redraw = redraw;
}
bool ScriptedHost::RedrawSuspended(const GbkText& list) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return !Find(list).redraw;
}

// ---- Dialogs ----------------------------------------------------------------

void ScriptedHost::Record(Shown shown) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    shown_.push_back(shown);
  }
  // The observer gets the same record after the lock is released.
  if (observer_) observer_(shown);
}

void ScriptedHost::ShowMessage(const GbkText& text, const GbkText& caption) {
  Record(Shown{Shown::Message, caption, text, {}});
}

bool ScriptedHost::AskOkCancel(const GbkText& text, const GbkText& caption) {
  Record(Shown{Shown::Question, caption, text, {}});
  // An unscripted question answers Cancel.
  return Take(question_answers_, false);
}

bool ScriptedHost::ShowFileDialog(const GbkText& dialog, const FileDialogRequest& request, GbkText* path) {
  // The filter goes in the text slot, and the full request is kept for inspection.
  Record(Shown{Shown::FileDialog, dialog, request.filter, request});
  std::optional<GbkText> answer = Take(file_answers_, std::optional<GbkText>());
  // No queued answer and a queued empty answer both mean cancelled, leaving *path untouched.
  if (!answer) return false;
  *path = *answer;
  return true;
}

GbkText ScriptedHost::PickFolder(const GbkText& title) {
  Record(Shown{Shown::FolderPicker, title, {}, {}});
  // An unscripted picker answers an empty folder.
  return Take(folder_answers_, GbkText());
}

bool ScriptedHost::InputBox(const GbkText& prompt, const GbkText& initial, GbkText* answer) {
  // The initial text travels in the recorded request.
  Record(Shown{Shown::InputBox, "请输入：", prompt, FileDialogRequest{false, {}, initial, {}}});
  std::optional<GbkText> a = Take(input_answers_, std::optional<GbkText>());
  if (!a) return false;
  *answer = *a;
  return true;
}

void ScriptedHost::PopupMenu(const GbkText& menu) {
  Record(Shown{Shown::Menu, menu, {}, {}});
  std::optional<GbkText> item = Take(menu_answers_, std::optional<GbkText>());
  // A chosen item fires MenuSelected on the unit of that name, after Take has released the lock.
  if (item) Fire(*item, Event::MenuSelected);
}

bool ScriptedHost::RegisterDropTarget(const GbkText& drop_target, const GbkText& on_unit) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Both units must exist (Find throws otherwise). A later registration on the same unit replaces
  // the earlier one.
  Find(drop_target);
  Find(on_unit);
  drop_targets_[on_unit] = drop_target;
  return true;
}

bool ScriptedHost::drop_registered_on(const GbkText& unit) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return drop_targets_.count(unit) != 0;
}

void ScriptedHost::Drop(const GbkText& text) {
  GbkText target;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (drop_targets_.empty()) throw std::logic_error("no drop target registered");
    // The drop goes to whichever target the map yields first.
    target = drop_targets_.begin()->second;
  }
  Fire(target, Event::FilesDropped, text);
}

// ---- Events and workers -----------------------------------------------------

std::vector<Handler> ScriptedHost::HandlersFor(const GbkText& unit, Event event) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Find throws for an unknown unit, so w below is never null and windows_ is non-empty.
  Find(unit);  // the unit must exist
  const std::size_t dot = unit.find('.');
  Window* w = dot == GbkText::npos ? &windows_.front() : FindWindow(unit.substr(0, dot));
  const GbkText name = dot == GbkText::npos ? unit : unit.substr(dot + 1);
  const bool is_window = name.empty() || name == w->def->name;
  std::vector<Handler> handlers;
  for (int i = 0; i < w->def->event_count; ++i) {
    const EventRow& row = w->def->events[i];
    // A row with no unit belongs to the window itself.
    const bool same_unit = row.unit == nullptr ? is_window : name == row.unit;
    if (same_unit && row.event == event) handlers.push_back(row.handler);
  }
  return handlers;
}

// Handlers are collected under the lock first, then each runs in table order under RunGuarded.
void ScriptedHost::Fire(const GbkText& unit, Event event, const GbkText& text, bool* keep_open) {
  // Handlers run without the lock held, as on the window thread.
  for (Handler h : HandlersFor(unit, event)) RunGuarded(*this, [&] { h(EventArgs{event, text, keep_open}); });
}

void ScriptedHost::StartWorker(std::function<void()> work) {
  if (worker_mode_ == WorkerMode::Refused) return;  // dropped unrun, as when no thread can be started
  // Run as the Win32 host runs a worker's work.
  std::function<void()> guarded = [this, work = std::move(work)] { RunGuarded(*this, work); };
  // Inline runs the work now on the caller's thread. Deferred work waits for RunDeferredWorkers or
  // StartDeferredWorkers.
  if (worker_mode_ == WorkerMode::Inline) {
    guarded();
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  deferred_.push_back(std::move(guarded));
}

std::size_t ScriptedHost::RunDeferredWorkers() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Swapping under the lock lets running work queue more. That new work waits for the next call
    // and is not in the returned count.
    work.swap(deferred_);
  }
  for (auto& w : work) w();
  return work.size();
}

void ScriptedHost::StartDeferredWorkers() {
  std::vector<std::function<void()>> work;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    work.swap(deferred_);
  }
  // Each queued item gets its own thread, kept until JoinWorkers.
  for (auto& w : work) threads_.push_back(new std::thread(std::move(w)));
}

void ScriptedHost::JoinWorkers() {
  // Blocks until every started thread ends, then frees them.
  for (std::thread* t : threads_) {
    t->join();
    delete t;
  }
  threads_.clear();
}

// ---- System -------------------------------------------------------------------

GbkText ScriptedHost::ReadProfileText(const GbkText& file, const GbkText& section, const GbkText& key) {
  return ReadProfileFile(file, section, key);
}

void ScriptedHost::WriteProfileText(const GbkText& file, const GbkText& section, const GbkText& key,
                                    const GbkText& value) {
  // Only the path's leading blanks are stripped here; section and key are matched as given.
  WriteProfileFile(SkipLeadingBlanks(file), section, key, value);
}

void ScriptedHost::SetUserRegistry(const GbkText& key, const GbkText& value, GbkText text, bool expand) {
  // Stored under "key\value" with a flag telling whether to expand %NAME% on read.
  user_registry_[key + "\\" + value] = {std::move(text), expand};
}

GbkText ScriptedHost::ReadUserRegistryText(const GbkText& key, const GbkText& value) {
  auto it = user_registry_.find(key + "\\" + value);
  if (it == user_registry_.end()) return GbkText();
  GbkText text = it->second.first;
  if (it->second.second) {
    // REG_EXPAND_SZ: %NAME% from the environment.
    GbkText out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // A '%' with no closing '%' is copied as it is, and an unset name keeps its whole %NAME%
      // text. With HOME=/h, "%HOME%\x" gives "/h\x".
      const std::size_t end = text[i] == '%' ? text.find('%', i + 1) : GbkText::npos;
      if (end == GbkText::npos) {
        out += text[i];
        continue;
      }
      const char* env = std::getenv(text.substr(i + 1, end - i - 1).c_str());
      out += env != nullptr ? GbkText(env) : text.substr(i, end - i + 1);
      i = end;
    }
    text = out;
  }
  return text;
}

void ScriptedHost::SetUserClassesDefault(const GbkText& key, GbkText value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  user_classes_[key] = std::move(value);
}

void ScriptedHost::SetMachineClassesDefault(const GbkText& key, GbkText value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  machine_classes_[key] = std::move(value);
}

ValueWrite ScriptedHost::WriteClassesDefault(Classes where, const GbkText& key, const GbkText& value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A matching failing_classes_key_ fails the write in either hive before anything is recorded.
  if (!failing_classes_key_.empty() && key == failing_classes_key_) return ValueWrite::Failed;
  if (where == Classes::User) {
    user_classes_writes_.emplace_back(key, value);
    return Store(user_classes_, key, value);
  }
  // A machine write to a key the user map already holds goes to the user map, logged in
  // classes_writes_.
  if (user_classes_.count(key) > 0) {
    classes_writes_.emplace_back(key, value);
    return Store(user_classes_, key, value);
  }
  // Otherwise a refused machine hive fails the write without logging it.
  if (machine_classes_refused_) return ValueWrite::Failed;
  classes_writes_.emplace_back(key, value);
  return Store(machine_classes_, key, value);
}

void ScriptedHost::NotifyFileTypesChanged() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ++file_type_notifications_;
}

std::vector<std::pair<GbkText, GbkText>> ScriptedHost::classes_writes() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return classes_writes_;
}

std::vector<std::pair<GbkText, GbkText>> ScriptedHost::user_classes_writes() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return user_classes_writes_;
}

std::map<GbkText, GbkText> ScriptedHost::user_classes() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return user_classes_;
}

std::map<GbkText, GbkText> ScriptedHost::machine_classes() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return machine_classes_;
}

int ScriptedHost::file_type_notifications() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return file_type_notifications_;
}

}  // namespace host

// The main window's part in the catalogue work of the core (opening, backing up,
// repairing): the core calls these at its steps, and the window refreshes its
// caption, lists, grids and status bar. Each default does nothing, so a test
// passes a view that records only what it checks.
//
// Called on the program's one thread.
#pragma once

#include <functional>
#include <string>

class ICatalogueView {
 public:
  virtual ~ICatalogueView() = default;

  // Before anything: the bookmark tree is emptied.
  virtual void ClearBookmarkTree() {}
  // The caption is rebuilt with the document folder.
  virtual void CaptionChanged() {}
  // Runs the connect; the window pauses its stay-on-top style around it, since the
  // connect may ask for the password.
  virtual void Connect(const std::function<void()>& Action) { Action(); }
  // The catalogue list is refilled with Name selected (TForm1.DBanzeige).
  virtual void CatalogueListChanged(const std::string& Name) { (void)Name; }
  // Both lists ascending, the category order "Kategorie", the document order
  // DocumentOrder ("Dokumentname" or "Datum"), with the titles to match.
  virtual void OrderReset(const std::string& DocumentOrder) { (void)DocumentOrder; }
  // Label1 shows "(min. " + year + ")".
  virtual void EarliestYearChanged(int Year) { (void)Year; }
  // The category list (on "Meine Favoriten" when Favourites, else on "Alle
  // Dokumente"), the document list, and when Bookmarks the bookmark tree.
  virtual void ShowCategories(bool Favourites) { (void)Favourites; }
  virtual void ShowDocuments() {}
  virtual void LoadBookmarks() {}
  // Status panel 2.
  virtual void StatusChanged(const std::string& Text) { (void)Text; }
  // At the end of an opening, whatever happened: the category grid takes the focus.
  virtual void Finished() {}
};

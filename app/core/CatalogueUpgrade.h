// Completing and upgrading an open catalogue: the version table with its first
// row and the built-in rows, the schema version, the upgrade steps to "1.4", and
// the colour of "Meine Favoriten" that the opening reads. Everything runs through the data module's components on its
// open database component.
//
// Re-runnable: an upgrade step adds only the columns its table lacks, so a step
// that an error cut short after its ALTER TABLE completes at the next opening;
// built-in rows that are missing are added again at every opening.
//
// Not thread-safe: used on the program's one thread.
#pragma once

#include <functional>
#include <string>

class TDataModule1;

// Shows one information message.
using TInformEvent = std::function<void(const std::string& Text)>;

// The first-opening step: when VersionDB is missing it is created with "1.0" and
// the built-in rows and "Datenbank erfolgreich erstellt, Version 1.0" is shown;
// in any case built-in rows that are missing are added. A failure shows
// "Erweitert fehlgeschlagen, Version 1.0" and is not raised.
void VersionTableAnlegen(TDataModule1& Module, const TInformEvent& Inform);

// Adds the built-in category and bookmark category rows that are missing (found
// by their numbers). Raises when a statement fails.
void FehlendeStandardzeilenAnlegen(TDataModule1& Module);

// The schema version: the Version of VersionDB's row with the highest ID; on an
// empty table "1.0" is inserted and answered.
std::string VersionDBLesen(TDataModule1& Module);

// Runs the upgrade steps from Version on, one pass, each with its message;
// answers the version reached. A failing statement raises; the version rows
// written so far stay.
std::string DatenbankErweitern(TDataModule1& Module, std::string Version, const TInformEvent& Inform);

// The colour of the category "Meine Favoriten" (Kategorie_id 1); Fallback when
// the row is missing.
int FavoritenFarbe(TDataModule1& Module, int Fallback);

#pragma once
// The account pages' binding tables: each page kind has one table of rows
// (field, conversion, controls) on the record binder (console/RecordBinder.h),
// which shows them and writes them back. The account kinds edit a
// TAccountRecord; the remote account page edits a TRemoteAccountRecord
// through the same conversions, keyed by that record's field ids. A new kind
// only adds its table here (and, where a value does not map straight, a
// conversion in the binder).
#include <span>

#include "console/RecordBinder.h"

// The pages' tables (AccountPageTables.cpp but the user's).
extern const std::span<const TAccountControlRow> kUserPageControls;
extern const std::span<const TAccountControlRow> kGroupPageControls;
extern const std::span<const TAccountControlRow> kMailingListPageControls;
extern const std::span<const TAccountControlRow> kListServerPageControls;
extern const std::span<const TAccountControlRow> kExecutablePageControls;
extern const std::span<const TAccountControlRow> kStaticRoutePageControls;
extern const std::span<const TAccountControlRow> kNotificationPageControls;
extern const std::span<const TAccountControlRow> kCatalogPageControls;
extern const std::span<const TRemoteControlRow> kRemoteAccountPageControls;

// The table of an account page kind (AccountTreeRules.h); empty for the
// domain and remote account kinds.
std::span<const TAccountControlRow> AccountPageControls(int pageKind);

#pragma once
// What the data-access layer knows of the accounts frame: whether the frame
// is entering a new domain or a new account, the domain record it read or
// wrote last (the domain-record cache), the bound addresses it loaded last,
// and the call that has it refresh its services-access lists after a
// domain record was stored.
//
// The accounts frame sets the flags and the bound-address text as its pages
// change; the domain-record wrappers keep the cache. Owned by TDataAccess;
// the user-interface thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "store/accounts/TDomainRecord.h"

// The reserved-names list a domain record starts with.
inline constexpr std::string_view kDefaultReservedNames =
    "postmaster;admin;administrator;supervisor;hostmaster;webmaster;abuse";

struct TAccountsFrameState {
  // The frame shows a domain that is not stored yet: reading its record
  // gives the defaults.
  bool NewDomain = false;
  // The account page shows an account that is not stored yet: saving it
  // makes a new record.
  bool NewAccount = false;

  // The domain-record cache: the index of the domain whose record was read
  // or written last (-1: none) and that record.
  std::int32_t CachedDomainIndex = -1;
  TDomainRecord CachedDomainRecord;

  // The ";"-list of addresses bound to the domain shown, as the frame loaded
  // it last.
  std::string BoundIPText;

  // A domain record was stored: the frame refreshes the services-access
  // lists of all domains. Empty: nothing happens.
  std::function<void()> OnDomainStored;

  void ForgetDomainRecord() { CachedDomainIndex = -1; }
};

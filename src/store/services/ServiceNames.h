#pragma once
// The server's services by type number: their labels, service names and
// program files. A service is named everywhere by a type number; several
// types are hosted by one program and share its name, socket and unit: POP3
// and IMAP (1, 8), Control, LDAP and FTP (2, 7, 10), IM and SIP (3, 12).
#include <string>

// Service type numbers.
inline constexpr int kServiceSMTP = 0;
inline constexpr int kServicePOP3 = 1;
inline constexpr int kServiceControl = 2;
inline constexpr int kServiceIM = 3;
inline constexpr int kServiceGroupWare = 4;
inline constexpr int kServiceWebMail = 6;
inline constexpr int kServiceLDAP = 7;
inline constexpr int kServiceIMAP = 8;
inline constexpr int kServiceFTP = 10;
inline constexpr int kServiceSIP = 12;
inline constexpr int kServiceConsole = 13;

// With label: the short label ("SMTP", "POP3", "Control", "IM", "GroupWare",
// "WebMail"; for 13 the console's own program file name). Without: the
// service name that names its unit and socket ("CorvaneSMTP", ...; none for
// 13). Empty for an unknown type.
std::string GetServiceName(int type, bool label);
// "smtp.exe", "pop3.exe", "control.exe", "im.exe", "cal.exe", "webmail.exe";
// empty for LDAP (7), the console and unknown types.
std::string GetServiceExeName(int type);

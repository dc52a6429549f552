#pragma once
// The method number the console's remote-administration client asks
// CreateSSLClientContext for. The number is kept as stored and exchanged;
// every method number gives TLS 1.2 or newer.
constexpr int DefaultSSLClientMethod = 2;

#pragma once
// A socket.

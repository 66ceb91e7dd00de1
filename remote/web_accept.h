#pragma once
// The hand-over of an accepted socket to the web server's connections.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>

#include "remote/web_connection.h"

// Serves one accepted socket until the peer leaves, a bound is passed or the
// table closes it; tls (when set) wraps it in a TLS handshake first. The
// table and tls must outlive the connection.
void ServeWebConnection(boost::asio::ip::tcp::socket socket, TWebConnectionTable& table,
                        std::shared_ptr<const TWebHandler> handler, boost::asio::ssl::context* tls);

"""A small HTTP proxy for tests, as a company's would be: CONNECT tunnels (TLS, gRPC) and plain
requests in absolute form, each recorded as (method, target) before it is relayed. Like a company's
proxy it resolves names its clients cannot (`names` maps them to addresses), so a client that reaches
such a name has gone through it. It listens on loopback only and can be stopped and started again on
the same port."""
import select
import socket
import socketserver
import threading


class _Handler(socketserver.BaseRequestHandler):
    def handle(self):
        client = self.request
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = client.recv(65536)
            if not chunk:
                return
            head += chunk
        header, _, rest = head.partition(b"\r\n\r\n")
        lines = header.decode("latin-1").split("\r\n")
        method, target, version = lines[0].split(" ", 2)
        self.server.proxy.record(method, target)
        try:
            if method == "CONNECT":
                host, _, port = target.rpartition(":")
                upstream = socket.create_connection((self.server.proxy.resolve(host), int(port)), timeout=10)
                client.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
                if rest:
                    upstream.sendall(rest)
            else:
                # http://host:port/path -> /path to host:port, one request per connection.
                address = target.split("://", 1)[1]
                hostport, _, path = address.partition("/")
                host, _, port = hostport.rpartition(":") if ":" in hostport else (hostport, "", "80")
                upstream = socket.create_connection((self.server.proxy.resolve(host), int(port or 80)), timeout=10)
                kept = [line for line in lines[1:] if not line.lower().startswith(("proxy-connection:", "connection:"))]
                request = "\r\n".join([f"{method} /{path} {version}", *kept, "Connection: close", "", ""])
                upstream.sendall(request.encode("latin-1") + rest)
        except OSError:
            client.sendall(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        self.server.proxy.track(client, upstream)
        try:
            self._relay(client, upstream)
        finally:
            upstream.close()

    def _relay(self, client, upstream):
        sockets = [client, upstream]
        while not self.server.proxy.stopping.is_set():
            readable, _, _ = select.select(sockets, [], [], 0.2)
            for source in readable:
                data = source.recv(65536)
                if not data:
                    return
                (upstream if source is client else client).sendall(data)


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class RecordingProxy:
    def __init__(self, names=None, port=0):
        self.names = dict(names or {})
        self.requests = []
        self.lock = threading.Lock()
        self.port = port
        self.server = None
        self.connections = []
        self.stopping = threading.Event()
        self.start()

    def resolve(self, host):
        host = host.strip("[]")
        return self.names.get(host, host)

    def record(self, method, target):
        with self.lock:
            self.requests.append((method, target))

    def track(self, *connections):
        with self.lock:
            self.connections.extend(connections)

    def seen(self, predicate):
        with self.lock:
            return [request for request in self.requests if predicate(*request)]

    def start(self):
        self.stopping.clear()
        self.server = _Server(("127.0.0.1", self.port), _Handler)
        self.server.proxy = self
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()

    def stop(self):
        """Down like a proxy that crashed: no more connections, the open tunnels cut."""
        self.stopping.set()
        self.server.shutdown()
        self.server.server_close()
        with self.lock:
            for connection in self.connections:
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
            self.connections = []

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

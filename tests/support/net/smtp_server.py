#!/usr/bin/python3
"""Loopback SMTP server for tests (aiosmtpd).

STARTTLS with --cert/--key, required before AUTH and mail; AUTH LOGIN/PLAIN
checked against --user/--password. Without --cert the server offers no
STARTTLS (and so no AUTH). Every command verb the server receives is appended
to --log (AUTH lines as "AUTH" only); each accepted message is written to
--maildir as <n>.eml, its decoded headers and parts in <n>.parsed and its
envelope in <n>.json. Prints "PORT <n>" on
stdout once listening on 127.0.0.1.
"""
import argparse
import email
import email.policy
import json
import os
import socket
import ssl
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--maildir", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--user", default="")
    ap.add_argument("--password", default="")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    args = ap.parse_args()
    lock = threading.Lock()
    counter = [0]

    def log(line):
        with lock:
            with open(args.log, "a", encoding="utf-8") as f:
                f.write(line + "\n")

    class Handler:
        async def handle_DATA(self, server, session, envelope):
            with lock:
                counter[0] += 1
                n = counter[0]
            base = os.path.join(args.maildir, str(n))
            raw = envelope.original_content or envelope.content
            with open(base + ".eml", "wb") as f:
                f.write(raw)
            msg = email.message_from_bytes(raw, policy=email.policy.default)
            parts = []
            for part in msg.walk():
                if part.is_multipart():
                    continue
                payload = part.get_payload(decode=True) or b""
                parts.append({"type": part.get_content_type(), "charset": part.get_content_charset(),
                              "filename": part.get_filename(),
                              "text": payload.decode(part.get_content_charset() or "utf-8", "replace")})
            parsed = {"subject": str(msg["subject"]), "from": str(msg["from"]), "to": str(msg["to"]),
                      "type": msg.get_content_type(), "parts": parts}
            with open(base + ".parsed", "w", encoding="utf-8") as f:
                json.dump(parsed, f, ensure_ascii=False)
            with open(base + ".tmp", "w", encoding="utf-8") as f:
                json.dump({"from": envelope.mail_from, "to": envelope.rcpt_tos,
                           "user": session.auth_data.login.decode() if session.auth_data else ""}, f)
            os.replace(base + ".tmp", base + ".json")
            return "250 OK"

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (auth_data.login.decode() == args.user and auth_data.password.decode() == args.password)
        log("AUTH-RESULT " + ("ok" if ok else "failed"))
        return AuthResult(success=ok, handled=False, auth_data=auth_data)

    class LoggingSMTP(SMTP):
        async def smtp_STARTTLS(self, arg):
            log("STARTTLS")
            return await super().smtp_STARTTLS(arg)

        async def smtp_AUTH(self, arg):
            log("AUTH")
            return await super().smtp_AUTH(arg)

        async def smtp_EHLO(self, arg):
            log("EHLO")
            return await super().smtp_EHLO(arg)

        async def smtp_MAIL(self, arg):
            log("MAIL")
            return await super().smtp_MAIL(arg)

    tls = None
    if args.cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.cert, args.key)

    class TestController(Controller):
        def factory(self):
            return LoggingSMTP(self.handler, require_starttls=tls is not None, tls_context=tls,
                               authenticator=authenticator, auth_required=True,
                               auth_require_tls=True, hostname="localhost")

    # A free port first; the controller binds it.
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    controller = TestController(Handler(), hostname="127.0.0.1", port=port)
    controller.start()
    print("PORT %d" % port, flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()

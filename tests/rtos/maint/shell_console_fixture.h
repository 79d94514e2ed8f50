// A firmware started by the application-processor model (so its console
// output reaches the UART), with helpers that type into the UART model and
// run until the shell's prompt comes back.
#pragma once
#include <string>

#include "sim/soc/pl011.h"
#include "support/ap_session.h"

class ShellConsole : public ApSession {
protected:
    void SetUp() override
    {
        ApSession::SetUp();
        run_ms(5);
        sim_uart_clear_output();
    }
    // Types text and runs until the console's output ends with `until`
    // (default: the prompt); returns the console output of that time.
    std::string type(const std::string &text, const std::string &until = "->", uint64_t ms = 2000)
    {
        sim_uart_clear_output();
        sim_uart_input(text);
        bool seen = run_until(
            [&] {
                const std::string &out = sim_uart_output();
                return out.size() >= until.size() && out.compare(out.size() - until.size(), until.size(), until) == 0;
            },
            ms);
        EXPECT_TRUE(seen) << "no \"" << until << "\" after typing \"" << text << "\"; console:\n"
                          << sim_uart_output();
        return crlf_to_lf(sim_uart_output());
    }
    // The console writes every line feed as CR LF.
    static std::string crlf_to_lf(std::string s)
    {
        for (size_t p = s.find("\r\n"); p != std::string::npos; p = s.find("\r\n", p)) {
            s.erase(p, 1);
        }
        return s;
    }
    // Output of one command line: what followed the echoed line, prompt included.
    std::string run_line(const std::string &line) { return after_echo(type(line + "\r"), line); }
    static std::string after_echo(const std::string &out, const std::string &line)
    {
        std::string echo = line + "\n";
        return out.compare(0, echo.size(), echo) == 0 ? out.substr(echo.size()) : out;
    }
};

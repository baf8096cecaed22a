// Command hello is the small app that the release demo and tests build for many platforms.
package main

import (
	"fmt"
	"runtime"
)

func main() {
	fmt.Printf("hello from arvolen's example app (%s/%s)\n", runtime.GOOS, runtime.GOARCH)
}
